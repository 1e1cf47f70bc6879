#include "Reliability.h"

#include <gtest/gtest.h>

#include <iostream>

namespace Reliability
{
void report (const juce::String& fault, int tries, const juce::String& held, int lost)
{
    testing::Test::RecordProperty ("reliability_fault", fault.toStdString());
    testing::Test::RecordProperty ("reliability_tries", tries);
    testing::Test::RecordProperty ("reliability_held", held.toStdString());
    testing::Test::RecordProperty ("reliability_lost", lost);

    std::cout << "RELIABILITY fault=\"" << fault << "\" tries=" << tries << " held=\"" << held << "\" lost=" << lost << std::endl;
}

juce::String ms (double milliseconds)
{
    return juce::String (milliseconds, 1) + " ms";
}
} // namespace Reliability
