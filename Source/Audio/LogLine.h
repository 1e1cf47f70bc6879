#pragma once

#include <juce_core/juce_core.h>

/**
    What a line of an instance's log may look like. Lines carry text from outside the plug-in
    (messages of the pipe, paths, reasons of failures): a line stays one line, so nothing can
    forge lines of its own, and it stays short, so nothing can fill the log with one write.
*/
class LogLine
{
public:
    /** The most UTF-8 bytes a line keeps of its text, escapes included. */
    static constexpr int maxBytes = 512;

    /** The line as it is written: control characters (below 0x20, and DEL) escaped as \n, \r
        or \xNN, and a text longer than maxBytes cut there and marked with "… (N bytes)", N
        being the size of the whole text in UTF-8. Other lines come back unchanged. */
    static juce::String toSingleLine (const juce::String& text);

private:
    LogLine() = delete;
};
