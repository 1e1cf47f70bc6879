#pragma once

#include "Link/StandaloneStatus.h"

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The link at a glance: a green dot and "Connected" (grey and "Disconnected" otherwise), the
    sample rate and block size the relay announced, and what the relay is doing.
*/
class RelayStatePanel : public juce::Component
{
public:
    RelayStatePanel() = default;

    /** Message thread. */
    void update (const StandaloneStatus& status);

    /** Where the link indicator's centre lies, in the panel's coordinates. */
    static juce::Point<int> getIndicatorCentre() noexcept { return { 10, 16 }; }

    void paint (juce::Graphics& g) override;

private:
    bool connected = false;
    juce::String details, relayState;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RelayStatePanel)
};
