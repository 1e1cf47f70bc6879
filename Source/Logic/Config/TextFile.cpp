#include "Logic/Config/TextFile.h"

#include <algorithm>

namespace
{
/** True when the bytes are UTF-8 as the standard defines it. JUCE's own check also passes
    overlong forms (E0 8D 9A for U+035A) and surrogates; a JUCE string holding an overlong form
    is later copied into a buffer sized for the character's shortest form while its bytes are
    copied as they stand, which writes past the end of that buffer. */
bool isWellFormedUtf8 (const unsigned char* bytes, size_t size)
{
    static constexpr juce::uint32 smallestOfLength[] = { 0, 0x80, 0x800, 0x10000 };

    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;

        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3;
        else
            return false;

        if (size - i <= extra)
            return false;

        auto codePoint = (juce::uint32) (lead & (0x3f >> extra));

        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (juce::uint32) (next & 0x3f);
        }

        if (codePoint < smallestOfLength[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += extra + 1;
    }

    return true;
}
} // namespace

TextFile::Result TextFile::read (const juce::File& file, juce::String& text)
{
    text.clear();

    if (! file.existsAsFile())
        return Result::missing;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return Result::unreadable;

    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data);

    auto* bytes = static_cast<const char*> (data.getData());
    auto size = data.getSize();

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
    {
        bytes += 3;
        size -= 3;
    }

    // A zero byte ends the text: JUCE's strings end there too, and would decode what follows
    // it without the check below.
    size = (size_t) (std::find (bytes, bytes + size, '\0') - bytes);

    if (size > (size_t) std::numeric_limits<int>::max() || ! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (bytes), size))
        return Result::notUtf8;

    text = juce::String::fromUTF8 (bytes, (int) size);
    return Result::ok;
}

juce::StringArray TextFile::splitLines (const juce::String& text)
{
    juce::StringArray lines;
    auto start = text.getCharPointer();

    for (auto p = start;;)
    {
        const auto c = *p;

        if (c == 0 || c == '\n' || c == '\r')
        {
            lines.add (juce::String (start, p));

            if (c == 0)
                break;

            ++p;

            if (c == '\r' && *p == '\n')
                ++p;

            start = p;
            continue;
        }

        ++p;
    }

    // A text ending in a line break has no further (empty) line.
    if (! text.isEmpty() && (text.endsWithChar ('\n') || text.endsWithChar ('\r')))
        lines.remove (lines.size() - 1);

    return lines;
}
