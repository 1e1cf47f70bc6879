/*
 * Checks how quorvia reads its command line, how a chosen audio device is stored and read back,
 * and how relay messages map to transport states. The option test runs a table of argument lists
 * through CommandLineOptions::parse. For each list it checks either the parsed headless flag,
 * device and rate, or a part of the error text. The settings test writes and reads one file
 * through fresh StandaloneSettings objects. The transport test feeds raw message text to
 * RelayState::afterMessage.
 */
#include "Console/CommandLineOptions.h"
#include "Console/StandaloneSettings.h"
#include "Link/RelayState.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace standalone_options_tests
{

/** quorvia's command line and its reading of the relay's transport commands. */
namespace
{
// Cases run in table order, each with a fresh CommandLineOptions and error string. For
// "jack:system" the table expects the type to come back upper-cased as "JACK:system". For
// "ALSA:default" it expects only "ALSA", so a default name is dropped.
TEST (StandaloneOptions, ChooseTheFaceAndThePlaybackAndRefuseBadValuesClearly)
{
    struct Case
    {
        std::vector<const char*> arguments;
        bool accepted;
        bool headless;
        const char* device; // what playback uses
        // 0.0 where the arguments give no --device-rate.
        double deviceRate;
        const char* errorPart; // a part of the error text
    };

    const Case cases[] = {
        { {}, true, false, "default", 0.0, "" },
        { { "--headless" }, true, true, "none", 0.0, "" },
        { { "--headless", "--audio-device", "Test", "--device-rate", "44100" }, true, true, "Test", 44100.0, "" },
        { { "--audio-device", "none" }, true, false, "none", 0.0, "" },
        { { "--audio-device" }, false, false, "", 0.0, "--audio-device needs a value" },
        { { "--audio-device", "" }, false, false, "", 0.0, "--audio-device needs a value" },
        { { "--device-rate", "fast" }, false, false, "", 0.0, "--device-rate takes a sample rate from 8000 to 384000, not \"fast\"" },
        { { "--device-rate", "100" }, false, false, "", 0.0, "not \"100\"" },
        { { "--device-rate", "-48000" }, false, false, "", 0.0, "not \"-48000\"" },
        { { "--window" }, false, false, "", 0.0, "unknown option \"--window\"" },
        // A type alone, TYPE:NAME, and today's names that merely hold a colon.
        { { "--audio-device", "JACK" }, true, false, "JACK", 0.0, "" },
        { { "--audio-device", "jack:system" }, true, false, "JACK:system", 0.0, "" },
        { { "--audio-device", "ALSA:default" }, true, false, "ALSA", 0.0, "" },
        { { "--audio-device", "hw:CARD=PCH,DEV=0" }, true, false, "hw:CARD=PCH,DEV=0", 0.0, "" },
        { { "--audio-device", ":system" }, false, false, "", 0.0, "no device type before \":\"" },
        { { "--audio-device", "JACK:none" }, false, false, "", 0.0, "\"none\" stands alone" },
        { { "--audio-device", "ALSA:Test" }, false, false, "", 0.0, "\"Test\" stands alone" },
    };

    for (const auto& c : cases)
    {
        // argv[0] is the program name, as a real main receives it, so parse sees the options from
        // index 1 on.
        std::vector<const char*> argv { "quorvia" };
        argv.insert (argv.end(), c.arguments.begin(), c.arguments.end());
        // The joined command line is streamed into every failure message, to show which case
        // failed.
        const auto shown = juce::StringArray (argv.data(), (int) argv.size()).joinIntoString (" ");

        CommandLineOptions options;
        juce::String errorText;
        EXPECT_EQ (CommandLineOptions::parse ((int) argv.size(), argv.data(), options, errorText), c.accepted) << shown;

        if (! c.accepted)
        {
            EXPECT_TRUE (errorText.contains (c.errorPart)) << shown << ": " << errorText;
            // A rejected case checks only the error text; its headless, device and rate fields go
            // unchecked.
            continue;
        }

        EXPECT_EQ (options.headless, c.headless) << shown;
        EXPECT_EQ (options.getAudioDevice(), c.device) << shown;
        EXPECT_EQ (options.deviceSampleRate, c.deviceRate) << shown;
    }
}

// Every call builds a new StandaloneSettings on the same path, so each value read back must have
// gone through the file, not an object's memory.
TEST (StandaloneSettings, TheChosenDeviceIsStoredAndReadBackByTheNextRun)
{
    TemporaryFolder folder;
    const auto file = folder.getFile().getChildFile ("Quorvia/quorvia.settings");

    EXPECT_FALSE (StandaloneSettings (file).getAudioDevice().has_value()) << "nothing stored yet";

    // Three shapes are tried in turn: a type with a name, a type alone, and a name alone. Each
    // overwrites the one before it.
    for (const auto& choice : { AudioDeviceChoice { "JACK", "system" }, AudioDeviceChoice { "ALSA", {} }, AudioDeviceChoice { {}, "none" } })
    {
        ASSERT_TRUE (StandaloneSettings (file).setAudioDevice (choice)) << choice.toString();

        const auto restored = StandaloneSettings (file).getAudioDevice();
        ASSERT_TRUE (restored.has_value()) << choice.toString();
        EXPECT_EQ (*restored, choice) << choice.toString();
    }

    // A value edited into the file by hand that names nothing is left aside, not used.
    folder.write ("Quorvia/quorvia.settings", "<?xml version=\"1.0\"?>\n<PROPERTIES><VALUE name=\"audioDevice\" val=\":x\"/></PROPERTIES>\n");
    // A stored ":x" has no type before the colon, the same shape the command line rejects, and is
    // expected to read back as no value.
    EXPECT_FALSE (StandaloneSettings (file).getAudioDevice().has_value());
}

TEST (StandaloneOptions, TransportCommandsSetTheRelayStateAndNothingElseDoes)
{
    using T = RelayState::Transport;

    // nullopt means the message must leave the transport state unchanged.
    const std::pair<const char*, std::optional<T>> cases[] = {
        { "play~1234.500000", T::playing },
        { "start_listen~1.000000", T::listening },
        { "stop~1.000000", T::idle },
        { "stop_listen~1.000000", T::idle },
        { "play", std::nullopt }, // a command always has its time stamp
        { "playback~1.0", std::nullopt },
        { "PLAY~1.0", std::nullopt },
        { "relay_connected~1~48000~512", std::nullopt },
        { "", std::nullopt },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (RelayState::afterMessage (text, std::strlen (text)), expected) << '"' << text << '"';

    // With true as its second argument, describe is expected to say "Recording" even though the
    // transport is playing.
    EXPECT_EQ (RelayState::describe (T::playing, true), "Recording") << "recording shows over the transport";
}
} // namespace

} // namespace standalone_options_tests
} // namespace
