#pragma once

#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Shared/RelayAudioReader.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/SharedAudioRegion.h"

#include <boost/interprocess/mapped_region.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

/** Collects what the reader hands on. */
struct Collector : public RelayAudioReader::Consumer
{
    void relayAudioRead (const float* left, const float* right, int numSamples) override
    {
        lefts.insert (lefts.end(), left, left + numSamples);
        rights.insert (rights.end(), right, right + numSamples);
    }

    std::vector<float> lefts, rights;
};

/** A play head that reports the host playing and runs a test's action when the block asks
    for the position: after the block's start, before it stores anything. */
class ActingPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (auto action = std::exchange (midBlockAction, nullptr))
            action();

        PositionInfo info;
        info.setIsPlaying (true);
        return info;
    }

    mutable std::function<void()> midBlockAction;
};

/** A linked instance relaying a playing host (no transition fires), whose blocks carry a
    ramp: the k-th sample ever written holds k on the left and -k on the right. The reader's
    side maps the region a second time, as the standalone application does. */
class RelayingProcessorTest : public testing::Test
{
protected:
    void SetUp() override
    {
        setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1);
        SharedMemoryAccess::remove();

        processor = std::make_unique<QuorviaRelayAudioProcessor>();
        processor->prepareToPlay (48000.0, 100);
        processor->setPlayHead (&playHead);
        processor->getConnection()->createSharedMemory();
        region = processor->getConnection()->getRegion();
        ASSERT_NE (region, nullptr);

        juce::String error;
        standaloneMapping = SharedMemoryAccess::openOrCreate (error);
        ASSERT_NE (standaloneMapping, nullptr) << error;
        standaloneView = SharedMemoryAccess::getRegion (*standaloneMapping);

        SharedAudioRegion::setFlag (region->isRelayEnabled, true);
        SharedAudioRegion::setFlag (region->isStandaloneOnline, true);
        processor->isRelayPlaying = true;
        processor->audioState = AudioState::Relaying;
        processor->previousAudioState = AudioState::Relaying;
        processor->isConnectFinished = true;
    }

    void TearDown() override
    {
        if (region != nullptr)
            SharedAudioRegion::setFlag (region->isStandaloneOnline, false);

        processor.reset();
        standaloneMapping.reset();
    }

    /** One block of the ramp; a block while a connect pass runs stores nothing. */
    void runBlock (int numSamples = 100, bool isConnecting = false)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            buffer.setSample (0, i, (float) (nextSample + i));
            buffer.setSample (1, i, (float) -(nextSample + i));
        }

        processor->isConnectFinished = ! isConnecting;
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        processor->isConnectFinished = true;

        if (! isConnecting && processor->audioState != AudioState::Idle)
            nextSample += numSamples;
    }

    void receive (const char* text)
    {
        processor->getConnection()->messageReceived (juce::MemoryBlock (text, strlen (text)));
    }

    std::pair<int, int> positions() const { return { region->writePosition.load(), region->readPosition.load() }; }

    ActingPlayHead playHead;
    std::unique_ptr<QuorviaRelayAudioProcessor> processor;
    SharedAudioRegion* region = nullptr;
    std::unique_ptr<boost::interprocess::mapped_region> standaloneMapping;
    SharedAudioRegion* standaloneView = nullptr;
    int nextSample = 1;
};
