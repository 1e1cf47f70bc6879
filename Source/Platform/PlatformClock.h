#pragma once

/**
    A cheap reading of the millisecond clock behind juce::Time::getMillisecondCounterHiRes(),
    for the audio thread, which reads it on every block only to tell whether blocks keep
    arriving.

    Linux: CLOCK_MONOTONIC_COARSE, the same clock at the kernel's tick (a few milliseconds),
    read without the cost of the precise clock. Elsewhere: JUCE's precise counter, which is
    cheap there already.
*/
class PlatformClock
{
public:
    static double getCoarseMillisecondCounter() noexcept;

private:
    PlatformClock() = delete;
};
