#include "Logic/Config/TextFile.h"

#include <algorithm>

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

    if (size > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (bytes, (int) size))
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
