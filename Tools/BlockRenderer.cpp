#include "BlockRenderer.h"

#include <cmath>
#include <cstring>

BlockRenderer::BlockRenderer (juce::AudioPluginInstance& instanceToDrive,
                              TestSignalPlayHead& playHeadToAdvance,
                              juce::int64 startSignalPosition,
                              int numBlocksToRender,
                              Completion onFinished)
    : juce::Thread ("audio")
    , instance (instanceToDrive)
    , playHead (playHeadToAdvance)
    , startPosition (startSignalPosition)
    , numBlocks (numBlocksToRender)
    , completion (std::move (onFinished))
    , alive (std::make_shared<std::atomic<bool>> (true))
{
}

BlockRenderer::~BlockRenderer()
{
    alive->store (false);
    stopThread (10000);
}

void BlockRenderer::start()
{
    startThread();
}

float BlockRenderer::testSignal (int channel, juce::int64 sampleIndex, double sampleRate) noexcept
{
    const auto frequency = 440.0 * (channel + 1);
    const auto phase = std::fmod ((double) sampleIndex * frequency / sampleRate, 1.0);
    return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * phase));
}

void BlockRenderer::run()
{
    renderAll();

    auto flag = alive;
    juce::MessageManager::callAsync ([this, flag]
                                     {
                                         if (! flag->load())
                                             return;

                                         // The completion may delete this renderer, so nothing of it is used after.
                                         auto done = std::move (completion);
                                         const auto result = summary;
                                         done (result); });
}

void BlockRenderer::renderAll()
{
    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    const auto sampleRate = instance.getSampleRate();
    const auto blockSize = instance.getBlockSize();
    const auto numInputs = instance.getTotalNumInputChannels();
    const auto numOutputs = instance.getTotalNumOutputChannels();

    summary.endSignalPosition = startPosition;

    if (sampleRate <= 0.0 || blockSize <= 0)
    {
        summary.error = "the instance is not prepared";
        return;
    }

    juce::AudioBuffer<float> buffer (juce::jmax (1, numInputs, numOutputs), blockSize);
    juce::MidiBuffer midi;
    std::vector<double> sumOfSquares ((size_t) numOutputs, 0.0);
    summary.peak.assign ((size_t) numOutputs, 0.0);
    summary.sum.assign ((size_t) numOutputs, 0.0);

    juce::uint64 hash = 14695981039346656037ull;
    auto position = startPosition;

    for (int block = 0; block < numBlocks && ! threadShouldExit(); ++block)
    {
        buffer.clear();
        midi.clear();

        for (int channel = 0; channel < numInputs; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);

            for (int i = 0; i < blockSize; ++i)
                samples[i] = testSignal (channel, position + i, sampleRate);
        }

        {
            const juce::ScopedLock lock (instance.getCallbackLock());

            if (instance.isSuspended())
                buffer.clear();
            else
                instance.processBlock (buffer, midi);
        }

        summary.midiOut += midi.getNumEvents();

        for (int channel = 0; channel < numOutputs; ++channel)
        {
            const auto* samples = buffer.getReadPointer (channel);
            const auto c = (size_t) channel;

            for (int i = 0; i < blockSize; ++i)
            {
                const auto value = samples[i];

                if (! std::isfinite (value))
                {
                    ++summary.nonFinite;
                    continue;
                }

                summary.peak[c] = juce::jmax (summary.peak[c], (double) std::abs (value));
                summary.sum[c] += value;
                sumOfSquares[c] += (double) value * value;

                juce::uint32 bits = 0;
                std::memcpy (&bits, &value, sizeof (bits));

                for (int byte = 0; byte < 4; ++byte)
                {
                    hash ^= (bits >> (8 * byte)) & 0xff;
                    hash *= 1099511628211ull;
                }
            }
        }

        playHead.advance (blockSize);
        position += blockSize;
        ++summary.blocks;
    }

    summary.samples = (juce::int64) summary.blocks * blockSize;
    summary.endSignalPosition = position;
    summary.hash = hash;
    summary.rms.resize ((size_t) numOutputs);

    for (size_t c = 0; c < sumOfSquares.size(); ++c)
        summary.rms[c] = summary.samples > 0 ? std::sqrt (sumOfSquares[c] / (double) summary.samples) : 0.0;

    summary.milliseconds = juce::Time::getMillisecondCounterHiRes() - startTime;
}
