// Feeds arbitrary bytes to the developer configuration reader as the file it parses.

#include "FuzzSupport.h"

#include "Logic/Config/ConfigReader.h"

#include <algorithm>

namespace
{
/** The bytes the reader decodes: without a UTF-8 byte-order mark, up to the first zero byte. */
std::string getTextBytes (const std::uint8_t* data, size_t size)
{
    std::string text (reinterpret_cast<const char*> (data), size);

    if (text.rfind ("\xef\xbb\xbf", 0) == 0)
        text.erase (0, 3);

    text.erase (std::find (text.begin(), text.end(), '\0'), text.end());
    return text;
}

/** Whether the text is well-formed UTF-8: what JUCE accepts, less overlong forms and
    surrogates, told by decoding each character and comparing its length with its shortest form. */
bool isWellFormed (const std::string& text)
{
    if (! juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size()))
        return false;

    for (juce::CharPointer_UTF8 p (text.c_str()); *p.getAddress() != 0;)
    {
        const auto start = p.getAddress();
        const auto c = p.getAndAdvance();

        if ((size_t) (p.getAddress() - start) != juce::CharPointer_UTF8::getBytesRequiredFor (c) || (c >= 0xd800 && c <= 0xdfff))
            return false;
    }

    return true;
}

/** The key of the text's first line when the reader must keep that line: one with no "#"
    that splits at its first "=" into two non-empty parts. Lines end at LF or CR. */
bool getFirstEntry (const std::string& text, juce::String& key)
{
    // Walked as the reader walks it: a character that decodes to zero ends the text, also one
    // written in the overlong form C0 80, which is no zero byte.
    const auto decoded = juce::String::fromUTF8 (text.c_str(), (int) text.size());
    auto end = decoded.getCharPointer();

    while (*end != 0)
        ++end;

    const auto line = juce::String (decoded.getCharPointer(), end)
                          .upToFirstOccurrenceOf ("\r", false, false)
                          .upToFirstOccurrenceOf ("\n", false, false);

    if (line.containsChar ('#'))
        return false;

    const auto equals = line.indexOfChar ('=');

    if (equals <= 0 || equals == line.length() - 1)
        return false;

    key = line.substring (0, equals);
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const auto file = FuzzSupport::getScratchFolder().getChildFile ("config.txt");

    if (! FuzzSupport::writeFile (file, data, size))
        return 0;

    auto* reader = ConfigReader::getInstance();
    reader->parseFile (file.getFullPathName());

    const auto text = getTextBytes (data, size);
    const auto wellFormed = isWellFormed (text);

    for (const auto* key : { "LOCATION_OF_RESOURCE_FOLDER", "DEFAULT_SELECTED_SERVER_INDEX", "ENABLE_AUTO_UPDATE", "", "=" })
    {
        const auto value = reader->getValue (key);

        // A file that is not well-formed UTF-8 is refused whole; values come from single lines without
        // comments.
        if (wellFormed)
            FuzzSupport::check (! value.containsAnyOf ("\r\n#"), "a value spans lines or holds a comment");
        else
            FuzzSupport::check (value.isEmpty(), "a file that is not UTF-8 set a value");
    }

    // A later line may replace the first line's value, never with nothing.
    juce::String key;

    if (wellFormed && getFirstEntry (text, key))
        FuzzSupport::check (reader->getValue (key).isNotEmpty(), "the first line's entry is missing");

    ConfigReader::deleteInstance();
    return 0;
}
