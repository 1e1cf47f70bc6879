#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The samples of a 32-bit float stereo WAV file, read for bit-exact comparisons. */
struct FloatWav
{
    bool isValid = false;
    double sampleRate = 0.0;
    std::vector<float> left, right;

    static FloatWav read (const juce::File& file);
};
