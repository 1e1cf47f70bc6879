#include "QuorviaWindow.h"

#include "SubProcess.h"

namespace
{
const juce::File xdotool ("/usr/bin/xdotool");
}

std::vector<std::string> QuorviaWindow::environment (const juce::String& display)
{
    // JUCE loads libX11 and its companions at run time and unloads them at exit, so what Xlib
    // keeps for the process's life shows up as leaks in unknown modules that no suppression
    // can name: the AddressSanitizer build checks the window's memory use but leaves the leak
    // check to the headless runs of the same core.
    std::vector<std::string> result { "DISPLAY=" + display.toStdString() };
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    result.push_back ("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
#endif
#endif
    return result;
}

bool QuorviaWindow::canClick()
{
    return xdotool.existsAsFile();
}

bool QuorviaWindow::click (const juce::String& display, int x, int y)
{
    const std::vector<std::string> displayOnly { "DISPLAY=" + display.toStdString() };

    // Waits for the window to be mapped; it has its content by then.
    SubProcess search ({ xdotool.getFullPathName().toStdString(), "search", "--sync", "--onlyvisible", "--name", "^Quorvia$" }, displayOnly);
    const auto window = search.waitForLine ([] (const std::string& line)
                                            { return ! line.empty(); },
                                            10000);

    if (window.empty())
        return false;

    search.waitForExit (5000);
    SubProcess clicker ({ xdotool.getFullPathName().toStdString(), "mousemove", "--window", window, std::to_string (x), std::to_string (y), "click", "1" }, displayOnly);
    return clicker.waitForExit (5000) == 0;
}
