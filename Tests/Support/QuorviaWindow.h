#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** What a test needs to run quorvia with its window on a display of its own and to click it. */
class QuorviaWindow
{
public:
    /** The record button's middle, in the window's content. */
    static constexpr int recordButtonX = 331, recordButtonY = 234;

    /** The environment of quorvia with its window on the display. */
    static std::vector<std::string> environment (const juce::String& display);

    /** True when clicks can be made (xdotool is installed). */
    static bool canClick();

    /** Clicks quorvia's window at a place of its content, once the window shows; false when
        it does not show or the click fails. */
    static bool click (const juce::String& display, int x, int y);
};
