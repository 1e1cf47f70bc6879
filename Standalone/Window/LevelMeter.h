#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A horizontal level bar for one channel: jumps up to a new peak at once and falls back
    slowly, on a decibel scale from -60 dB to 0 dB.
*/
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (const juce::String& label);

    /** Message thread: the peak since the last call, as a linear gain. */
    void pushPeak (float peak);

    /** The shown level, linear. */
    float getLevel() const noexcept { return level; }

    /** The fraction of the bar a linear level fills. */
    static float toProportion (float linearLevel) noexcept;

    void paint (juce::Graphics& g) override;

private:
    const juce::String label;
    float level = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};
