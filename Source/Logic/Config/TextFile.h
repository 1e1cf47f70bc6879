#pragma once

#include <juce_core/juce_core.h>

/**
    Reads text files that a person or another program may have written. JUCE's UTF-8 decoding
    trusts its input: a lead byte that promises more bytes than follow makes it read past the
    end of the data, and an overlong form makes a later copy write past its buffer. Everything
    read from disk goes through here, and a file that is not well-formed UTF-8 is refused.
*/
class TextFile
{
public:
    enum class Result
    {
        ok,
        missing,
        unreadable,
        notUtf8
    };

    /** Reads the whole file into `text`: a UTF-8 byte-order mark is dropped and a zero byte
        ends the text. */
    static Result read (const juce::File& file, juce::String& text);

    /** The lines of a text, ended by LF, CR or CR LF (not kept); a final line break starts
        no further line. */
    static juce::StringArray splitLines (const juce::String& text);

private:
    TextFile() = delete;
};
