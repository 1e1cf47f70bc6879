#include "Support/FakeRelay.h"
#include "Support/FloatWav.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace standalone_playback_tests
{

/**
    quorvia playing the relayed audio on its "Test" device, which plays at its nominal rate
    and writes what it is given to a WAV file: the audio goes from the real region through
    the reader, the FIFO and, where the rates differ, the resampler.
*/
namespace
{
constexpr double relayRate = 48000.0; // what quorvia assumes until a relay announces its rate

struct Signal
{
    std::vector<float> left, right;
};

/** A ramp that never touches zero, so that where it starts in the output is plain. */
Signal ramp (int numSamples)
{
    Signal signal;

    for (int i = 0; i < numSamples; ++i)
    {
        signal.left.push_back (0.25f + (float) (i % 997) / 2000.0f);
        signal.right.push_back (-signal.left.back());
    }

    return signal;
}

Signal sine (int numSamples, double frequency)
{
    Signal signal;

    for (int i = 0; i < numSamples; ++i)
    {
        signal.left.push_back (0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / relayRate + 0.3));
        signal.right.push_back (signal.left.back());
    }

    return signal;
}

std::vector<juce::var> statusEvents (const SubProcess& quorvia)
{
    std::vector<juce::var> events;

    for (const auto& line : quorvia.getLines())
        if (const auto event = juce::JSON::parse (juce::String (line)); event["event"].toString() == "status")
            events.push_back (event);

    return events;
}

/** quorvia's answer to a new "status" command. */
juce::var askStatus (SubProcess& quorvia)
{
    const auto before = statusEvents (quorvia).size();
    quorvia.writeLine ("status");

    for (int attempt = 0; attempt < 500; ++attempt)
    {
        if (const auto events = statusEvents (quorvia); events.size() > before)
            return events.back();

        juce::Thread::sleep (10);
    }

    return {};
}

/** The first and one past the last non-zero sample. */
std::pair<size_t, size_t> soundingSpan (const std::vector<float>& samples)
{
    const auto first = std::find_if (samples.begin(), samples.end(), [] (float s)
                                     { return s != 0.0f; });
    const auto last = std::find_if (samples.rbegin(), samples.rend(), [] (float s)
                                    { return s != 0.0f; });

    if (first == samples.end())
        return { 0, 0 };

    return { (size_t) (first - samples.begin()), (size_t) (samples.rend() - last) };
}

class StandalonePlayback : public testing::Test
{
protected:
    /** Runs quorvia on the test device at deviceRate, relays the signal once, waits until it
        has all been played, and returns what the device played. */
    FloatWav play (const Signal& signal, double deviceRate, juce::var& finalStatus)
    {
        const auto output = juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("played-" + juce::String ((int) deviceRate) + ".wav");
        output.getParentDirectory().createDirectory();

        SubProcess quorvia ({ TestSupport::getStandalone().toStdString(), "--headless", "--audio-device", "Test", "--device-rate",
                              juce::String ((int) deviceRate).toStdString(), "--test-device-output", output.getFullPathName().toStdString() });
        EXPECT_TRUE (quorvia.waitForEvent ("ready", 10000).isObject());

        FakeRelay relay;
        EXPECT_TRUE (relay.mapRegion());
        relay.write (signal.left, signal.right);

        // Once the reader has taken it all, the relay goes quiet, as a stopped host's does;
        // then playback plays out what it holds.
        const auto numSamples = (int) signal.left.size();
        const auto deadline = juce::Time::getMillisecondCounter() + 15000;

        while (relay.getRegion().readPosition.load() != numSamples && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        relay.setActive (false);

        while (juce::Time::getMillisecondCounter() < deadline)
        {
            finalStatus = askStatus (quorvia);

            // The reader claims its span in readPosition before it copies it, so the count of
            // samples it has handed on tells when playback has them all.
            if ((int) finalStatus["samplesQueued"] == 0 && (int) finalStatus["readPosition"] == numSamples && (int) finalStatus["samplesRead"] == numSamples)
                break;

            juce::Thread::sleep (20);
        }

        // A block more, so the device's last callback has surely passed through the file.
        juce::Thread::sleep (100);
        quorvia.writeLine ("quit");
        EXPECT_EQ (quorvia.waitForExit (10000), 0);
        return FloatWav::read (output);
    }
};

TEST_F (StandalonePlayback, EqualRatesPlayTheRelayedSamplesBitForBit)
{
    const auto signal = ramp (24000);
    juce::var status;
    const auto played = play (signal, relayRate, status);

    ASSERT_TRUE (played.isValid);
    EXPECT_EQ (played.sampleRate, relayRate);
    EXPECT_EQ ((int) status["overruns"], 0);
    EXPECT_EQ ((int) status["underruns"], 0);

    const auto [first, end] = soundingSpan (played.left);
    ASSERT_EQ (end - first, signal.left.size()) << "the ramp comes out whole, without gaps";
    EXPECT_TRUE (std::equal (signal.left.begin(), signal.left.end(), played.left.begin() + (std::ptrdiff_t) first));
    EXPECT_TRUE (std::equal (signal.right.begin(), signal.right.end(), played.right.begin() + (std::ptrdiff_t) first));
}

TEST_F (StandalonePlayback, AnotherDeviceRateIsResampledToTheSameDurationAndPitch)
{
    struct Case
    {
        double deviceRate;
    };

    for (const auto c : { Case { 44100.0 }, Case { 96000.0 } })
    {
        SCOPED_TRACE (c.deviceRate);
        constexpr double frequency = 1000.0;
        const auto signal = sine (24000, frequency);
        juce::var status;
        const auto played = play (signal, c.deviceRate, status);

        ASSERT_TRUE (played.isValid);
        EXPECT_EQ (played.sampleRate, c.deviceRate);
        EXPECT_EQ ((int) status["underruns"], 0);

        const auto [first, end] = soundingSpan (played.left);
        const auto expectedLength = (double) signal.left.size() * c.deviceRate / relayRate;
        EXPECT_NEAR ((double) (end - first), expectedLength, expectedLength * 0.005) << "0.5 s stays 0.5 s";

        int rises = 0;
        for (auto i = first + 1; i < end; ++i)
            rises += played.left[i - 1] < 0.0f && played.left[i] >= 0.0f ? 1 : 0;

        EXPECT_NEAR (rises / ((double) (end - first) / c.deviceRate), frequency, frequency * 0.01) << "1 kHz stays 1 kHz";
    }
}

TEST_F (StandalonePlayback, MoreThanTheQueueHoldsOverrunsAndAStalledRelayUnderruns)
{
    SubProcess quorvia ({ TestSupport::getStandalone().toStdString(), "--headless", "--audio-device", "Test" });
    ASSERT_TRUE (quorvia.waitForEvent ("ready", 10000).isObject());

    // A whole second at once is more than playback queues; then the relay stays active but
    // writes nothing more, so playback runs dry while audio is expected.
    FakeRelay relay;
    ASSERT_TRUE (relay.mapRegion());
    relay.write (sine (48000, 440.0).left, sine (48000, 440.0).right);

    const auto xruns = quorvia.waitForEvent ("xruns", 10000, [] (const juce::var& e)
                                             { return (int) e["overruns"] > 0 && (int) e["underruns"] > 0; });
    ASSERT_TRUE (xruns.isObject()) << "both counts are reported";
    EXPECT_EQ ((int) xruns["overruns"], 1) << "one delivery did not fit";
    EXPECT_GT ((int) xruns["droppedSamples"], 0);
    EXPECT_LT ((int) xruns["droppedSamples"], 48000);

    quorvia.writeLine ("quit");
    EXPECT_EQ (quorvia.waitForExit (10000), 0);
}

TEST_F (StandalonePlayback, SamplesTheReaderCannotPlaceAreCountedAsLostNotPlayed)
{
    SubProcess quorvia ({ TestSupport::getStandalone().toStdString(), "--headless", "--audio-device", "none" });
    ASSERT_TRUE (quorvia.waitForEvent ("ready", 10000).isObject());

    // 30000 samples read; then, unseen by the reader, blocks of no announced size run to
    // 41000 and one of 9000 restarts at 0. Where the pass ended is unknown: the samples
    // behind the cursor are not played, and what was surely stored there (from
    // 48000 - 9000 + 1 on) counts as lost.
    FakeRelay relay;
    ASSERT_TRUE (relay.mapRegion());
    relay.write (sine (30000, 440.0).left, sine (30000, 440.0).right);
    auto& region = relay.getRegion();
    int statusLines = 0;
    const auto samplesRead = [&]
    {
        // The answer to this request: every status line is looked at once, in order.
        quorvia.writeLine ("status");
        const auto wanted = ++statusLines;
        int seen = 0;
        return (int) quorvia.waitForEvent ("status", 5000, [&] (const juce::var&)
                                           { return ++seen == wanted; })["samplesRead"];
    };
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (samplesRead() != 30000 && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    ASSERT_EQ (samplesRead(), 30000);

    const auto later = sine (20000, 880.0);
    std::memcpy (region.leftSamples + 30000, later.left.data(), 11000 * sizeof (float));
    std::memcpy (region.leftSamples, later.left.data() + 11000, 9000 * sizeof (float));
    region.writePosition.store (9000, std::memory_order_release);

    const auto xruns = quorvia.waitForEvent ("xruns", 10000, [] (const juce::var& e)
                                             { return (int) e["lostSamples"] > 0; });
    ASSERT_TRUE (xruns.isObject()) << "the loss is reported";
    EXPECT_EQ ((int) xruns["lostSamples"], 48000 - 9000 + 1 - 30000);

    EXPECT_EQ (samplesRead(), 30000 + 9000) << "the samples after the restart are played";

    quorvia.writeLine ("quit");
    EXPECT_EQ (quorvia.waitForExit (10000), 0);
}
} // namespace

namespace
{
/** Lines of one event kind that quorvia has printed so far. */
std::vector<juce::var> eventsOf (const SubProcess& quorvia, const juce::String& name)
{
    std::vector<juce::var> events;

    for (const auto& line : quorvia.getLines())
        if (const auto event = juce::JSON::parse (juce::String (line)); event["event"].toString() == name)
            events.push_back (event);

    return events;
}
} // namespace

TEST (StandaloneRecording, EachRateTheRelayAnnouncesGetsAFileOfItsOwnWithItsSamplesBitForBit)
{
    // A script of announcements ("rate~block") and relayed audio ("" relays the next chunk),
    // and the files the whole-run recording must leave: part number, rate, chunks.
    struct File
    {
        int part;
        double rate;
        std::vector<int> chunks;
    };

    struct Case
    {
        const char* name;
        std::vector<std::string> script;
        std::vector<File> files;
    };

    const std::vector<Case> cases {
        { "unprepared host, then prepared", { "0~0", "", "44100~512", "" }, { { 1, 48000.0, { 0 } }, { 2, 44100.0, { 1 } } } },
        { "prepared before any audio", { "0~0", "44100~512", "" }, { { 1, 44100.0, { 0 } } } },
        { "block size only", { "48000~256", "", "48000~1024", "" }, { { 1, 48000.0, { 0, 1 } } } },
        { "there and back", { "48000~256", "", "44100~512", "", "48000~256", "" }, { { 1, 48000.0, { 0 } }, { 2, 44100.0, { 1 } }, { 3, 48000.0, { 2 } } } },
    };

    const auto folder = juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("split-recording");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        const auto first = folder.getChildFile ("take.wav");
        const auto partFile = [&] (int part)
        { return part == 1 ? first : folder.getChildFile ("take-" + juce::String (part) + ".wav"); };

        std::vector<Signal> chunks;
        {
            SubProcess quorvia ({ TestSupport::getStandalone().toStdString(), "--headless", "--record", first.getFullPathName().toStdString() });
            ASSERT_TRUE (quorvia.waitForEvent ("ready", 10000).isObject());

            FakeRelay relay;
            ASSERT_TRUE (relay.mapRegion());
            ASSERT_TRUE (relay.connect());

            size_t announcements = 0;

            for (const auto& step : c.script)
            {
                if (step.empty())
                {
                    // Chunks of their own: each ramp starts somewhere else.
                    auto chunk = ramp (4800 + 100 * (int) chunks.size());
                    for (auto& s : chunk.left)
                        s += 0.125f * (float) chunks.size();
                    chunks.push_back (chunk);

                    relay.write (chunk.left, chunk.right);
                    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
                    while (relay.getRegion().readPosition.load() != (int) chunk.left.size() && juce::Time::getMillisecondCounter() < deadline)
                        juce::Thread::sleep (5);
                    ASSERT_EQ (relay.getRegion().readPosition.load(), (int) chunk.left.size());
                    continue;
                }

                ASSERT_TRUE (relay.send ("relay_connected~1~" + juce::String (step)));
                ++announcements;
                const auto deadline = juce::Time::getMillisecondCounter() + 5000;
                while (eventsOf (quorvia, "relay").size() < announcements && juce::Time::getMillisecondCounter() < deadline)
                    juce::Thread::sleep (5);
                ASSERT_EQ (eventsOf (quorvia, "relay").size(), announcements);
            }

            const auto relayLines = eventsOf (quorvia, "relay");

            for (size_t i = 1; i < relayLines.size(); ++i)
                EXPECT_TRUE ((bool) relayLines[i]["changed"]) << "a new rate or block size while linked is said as a change";

            // readPosition moves when the reader claims a span, a little before it hands it on.
            const auto splitDeadline = juce::Time::getMillisecondCounter() + 5000;
            while (eventsOf (quorvia, "recording").size() < c.files.size() - 1 && juce::Time::getMillisecondCounter() < splitDeadline)
                juce::Thread::sleep (5);

            const auto splits = eventsOf (quorvia, "recording");
            ASSERT_EQ (splits.size(), c.files.size() - 1);

            for (size_t i = 0; i < splits.size(); ++i)
            {
                EXPECT_EQ (splits[i]["action"].toString(), "split");
                EXPECT_EQ (splits[i]["file"].toString(), partFile (c.files[i + 1].part).getFullPathName());
                EXPECT_EQ ((double) splits[i]["sampleRate"], c.files[i + 1].rate);
                EXPECT_EQ ((double) splits[i]["previousSampleRate"], c.files[i].rate);
            }

            quorvia.writeLine ("quit");
            ASSERT_EQ (quorvia.waitForExit (10000), 0);
        }

        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) c.files.size()) << "no other file";

        for (const auto& expected : c.files)
        {
            const auto file = partFile (expected.part);
            SCOPED_TRACE (file.getFileName());
            const auto recorded = FloatWav::read (file);
            ASSERT_TRUE (recorded.isValid);
            EXPECT_EQ (recorded.sampleRate, expected.rate);

            Signal joined;
            for (const auto index : expected.chunks)
            {
                joined.left.insert (joined.left.end(), chunks[(size_t) index].left.begin(), chunks[(size_t) index].left.end());
                joined.right.insert (joined.right.end(), chunks[(size_t) index].right.begin(), chunks[(size_t) index].right.end());
            }

            EXPECT_TRUE (recorded.left == joined.left) << "left channel differs";
            EXPECT_TRUE (recorded.right == joined.right) << "right channel differs";
        }
    }
}

} // namespace standalone_playback_tests
} // namespace
