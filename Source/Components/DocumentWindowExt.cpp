/*
 * A document window that hides instead of closing, and that a bus message can hide by name.
 */
#include "Components/DocumentWindowExt.h"

DocumentWindowExt::DocumentWindowExt (const juce::String& title, juce::Colour backgroundColour, int requiredButtons, bool addToDesktop)
    : juce::DocumentWindow (title, backgroundColour, requiredButtons, addToDesktop)
{
}

DocumentWindowExt::~DocumentWindowExt() = default;

void DocumentWindowExt::visibilityChanged()
{
    juce::DocumentWindow::visibilityChanged();

    // So that a view's own isVisible() tells whether its window is open.
    if (auto* content = getContentComponent())
        content->setVisible (isVisible());
}

void DocumentWindowExt::closeButtonPressed()
{
    setVisible (false);
}

void DocumentWindowExt::actionListenerCallback (const juce::String& message)
{
    if (! message.contains ("~"))
        return;

    // Only the second "~"-separated field is compared: for "close~Mixer" the window named "Mixer"
    // hides, whatever the first field says.
    juce::StringArray tokens;
    tokens.addTokens (message, "~", "");

    if (tokens[1].equalsIgnoreCase (getName()))
        closeButtonPressed();
}
