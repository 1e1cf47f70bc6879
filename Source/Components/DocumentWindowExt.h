#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The top-level window a view opens in when it does not live in the editor. Closing only
    hides it, so the view inside survives and the window can be shown again; a UI message
    whose argument is the window's name hides it too.
*/
class DocumentWindowExt : public juce::DocumentWindow, public juce::ActionListener
{
public:
    DocumentWindowExt (const juce::String& title, juce::Colour backgroundColour, int requiredButtons, bool addToDesktop);
    ~DocumentWindowExt() override;

    /** The content follows the window's visibility. */
    void visibilityChanged() override;

    /** Hides the window; it is never deleted here. */
    void closeButtonPressed() override;

    /** Hides the window when the text after the first "~" is its name, ignoring case. */
    void actionListenerCallback (const juce::String& message) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DocumentWindowExt)
};
