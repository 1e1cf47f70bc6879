#pragma once

#include <juce_graphics/juce_graphics.h>

/** The little direct use of Xlib the host needs; JUCE itself loads libX11 at run time.

    A console host does not get the non-fatal X error handler JUCE installs in full applications, so without
    installNonFatalErrorHandler the first X error (a missing _NET_WM atom under Xvfb with no window manager) ends
    the process.
*/
class X11Support
{
public:
    /** Call first thing in main, before JUCE or a plug-in touches X. */
    static void initialiseThreadsAndErrorHandler();

    /** True if an X display can be opened; checked once. Hosted VST3 editors crash inside JUCE without one. */
    static bool isDisplayAvailable();

    static juce::String getDisplayName();

    /** Copies the root window of the display, i.e. every visible window's real pixels. */
    static juce::Result grabRootWindow (juce::Image& destination);

private:
    X11Support() = delete;
};
