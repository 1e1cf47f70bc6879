/*
 * Turns argv into a CommandLineOptions, works out which audio device a run should use, and builds
 * the usage text. parse walks the arguments left to right and writes each recognised option into
 * the caller's struct. It stops at the first bad argument with errorText set, and a repeated
 * option overwrites the earlier one. getAudioDevice and getAudioDeviceChoice read the parsed
 * fields afterwards and fall back to a default that depends on the mode. getHelpText fills the
 * pipe path, the shared memory object path, the music folder and the settings file into fixed text
 * each time it is called.
 */
#include "Console/CommandLineOptions.h"

#include "Console/StandaloneSettings.h"

#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/RelayProtocol.h"

// Only the fields of options named on the command line are written, so the caller's defaults
// survive. On failure, the fields set before the bad argument keep their new values.
bool CommandLineOptions::parse (int argc, const char* const* argv, CommandLineOptions& options, juce::String& errorText)
{
    // Starts at 1 because argv[0] is the program path. takeValue also advances i, so the loop
    // resumes after an option's value.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument { juce::CharPointer_UTF8 (argv[i]) };

        // Takes the next argument as this option's value, whatever it looks like. "--record
        // --quiet" records to a file named "--quiet" rather than setting quiet. It fails only when
        // the option is the last argument.
        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= argc)
            {
                errorText = argument + " needs a value";
                return false;
            }

            value = juce::String (juce::CharPointer_UTF8 (argv[++i]));
            return true;
        };

        // The plain flags only set their field, so repeating them changes nothing.
        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--quiet")
        {
            options.quiet = true;
        }
        else if (argument == "--relay" || argument.startsWith ("--relay="))
        {
            // --relay accepts both "--relay=off" and "--relay off".
            juce::String value;

            // With "=", the value is everything after the first '='. "--relay=" gives an empty
            // value, which the check below rejects.
            if (argument.startsWith ("--relay="))
                value = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (! takeValue (value))
                return false;

            // Only the exact lowercase words are accepted; "ON", "1" and "yes" all fail.
            if (value == "on")
                options.relayEnabled = true;
            else if (value == "off")
                options.relayEnabled = false;
            else
            {
                errorText = "--relay takes on or off, not \"" + value + "\"";
                return false;
            }
        }
        else if (argument == "--headless")
        {
            options.headless = true;
        }
        else if (argument == "--audio-device" || argument == "--test-device-output" || argument == "--screenshot")
        {
            // These three options share the two-argument form, and none of them may be empty.
            juce::String value;

            if (! takeValue (value))
                return false;

            // takeValue accepts an empty argument such as '', so emptiness has to be checked here.
            if (value.isEmpty())
            {
                errorText = argument + " needs a value";
                return false;
            }

            // The device text is checked by AudioDeviceChoice and stored in the form
            // choice.toString() produces, not as typed. A bad value leaves AudioDeviceChoice's
            // error in errorText.
            if (argument == "--audio-device")
            {
                AudioDeviceChoice choice;

                if (! AudioDeviceChoice::parse (value, choice, errorText))
                    return false;

                options.audioDevice = choice.toString();
            }
            else if (argument == "--test-device-output")
                options.testDeviceOutput = value;
            else
                options.screenshotPath = value;
        }
        else if (argument == "--device-rate")
        {
            juce::String value;

            if (! takeValue (value))
                return false;

            // getDoubleValue is lenient, so the characters themselves are checked below before the
            // number is trusted.
            const auto rate = value.getDoubleValue();

            // containsOnly rejects signs, exponents and spaces, so "-48000" and "4.8e4" fail while
            // "48000." passes with rate 48000. An empty value converts to 0 and fails the range.
            // The bounds are inclusive: 8000 and 384000 pass, 7999 fails.
            if (! value.containsOnly ("0123456789.") || rate < 8000.0 || rate > 384000.0)
            {
                errorText = "--device-rate takes a sample rate from 8000 to 384000, not \"" + value + "\"";
                return false;
            }

            // Any value that reaches here is non-zero, which replaces the default 0 that means
            // "the device's own rate".
            options.deviceSampleRate = rate;
        }
        else if (argument == "--record" || argument.startsWith ("--record="))
        {
            // --record has the same two forms as --relay.
            juce::String value;

            // "--record=" yields an empty value, which is rejected just below.
            if (argument.startsWith ("--record="))
                value = argument.fromFirstOccurrenceOf ("=", false, false);
            else if (! takeValue (value))
                return false;

            if (value.isEmpty())
            {
                errorText = "--record needs a file name";
                return false;
            }

            // The path is kept as text; it is not checked for writability here.
            options.recordPath = value;
        }
        else
        {
            // Everything else ends parsing, including positional arguments and single-dash options
            // other than -h.
            errorText = "unknown option \"" + argument + "\" (see --help)";
            return false;
        }
    }

    // Reached only when every argument was understood. With no arguments after argv[0], options is
    // returned untouched.
    return true;
}

// Reads the fields as parse left them, so a --headless given after other options still affects the
// default.
juce::String CommandLineOptions::getAudioDevice() const
{
    // An explicit --audio-device wins over the mode's default.
    if (audioDevice.isNotEmpty())
        return audioDevice;

    // Headless runs serve scripts and tests, which must not grab the machine's sound card.
    return headless ? "none" : "default";
}

// Parses whatever getAudioDevice() returns, either the stored explicit value or the mode's
// default.
AudioDeviceChoice CommandLineOptions::getAudioDeviceChoice() const
{
    AudioDeviceChoice choice;
    // Receives the parse error, which is dropped because the fallback below replaces the choice.
    juce::String ignored;

    // audioDevice was checked when it was parsed; the mode's defaults always parse.
    if (! AudioDeviceChoice::parse (getAudioDevice(), choice, ignored))
        choice = { {}, "none" };

    // When the parse fails, the caller gets the "none" choice set above.
    return choice;
}

juce::String CommandLineOptions::getHelpText()
{
    // Resolved on each call, so the text shows the running user's music folder.
    const auto musicFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();

    // The raw string is closed with )" and reopened with R"( wherever a path is spliced in. Those
    // paths come from PipeEndpoints, SharedMemoryAccess and StandaloneSettings rather than being
    // written into the text.
    return R"(Usage: quorvia [--headless] [--audio-device [TYPE:]NAME|TYPE|none]
               [--device-rate RATE] [--relay on|off] [--record FILE] [--quiet]
               [--screenshot FILE] [--test-device-output FILE] [--help]

Serves the pipe "RelayConnection" ()" +
           PipeEndpoints::getPipePath (RelayProtocol::pipeName) + R"(_in and _out) that
Quorvia relays of the same user connect to, reads the audio they write into the shared
memory object "RelayMemory" ()" +
           SharedMemoryAccess::getObjectPath() + R"(), plays it and records it. Runs until
told to quit.

With a display it opens a window: the link, the announced rate and block size, the
relay's state, a level meter per channel, a switch for isRelayEnabled and a record
button that records into a new "Quorvia <date> <time>.wav" in the music folder
()" + musicFolder +
           R"().
Without a display (DISPLAY not set), or with --headless, it runs headless. Both
faces read the commands below and print the events.

Options:
  --headless       no window, even with a display
  --audio-device [TYPE:]NAME|TYPE|none
                   where to play: "default" (the system's default output), a
                   device name, "Test" (a device without hardware that plays at
                   its nominal rate), or "none"; a device type alone plays on
                   that type's default device ("JACK", "ALSA"), and TYPE:NAME on
                   that type's device NAME ("JACK:system", "ALSA:default").
                   Types: ALSA, and JACK when a JACK server runs (PipeWire's too:
                   start quorvia as "pw-jack quorvia"); JACK gives quorvia the
                   output ports quorvia:out_1 and out_2, connected to NAME's
                   playback ports, and plays at the server's rate.
                   Default: with a window, the device last chosen in the window
                   (kept in )" +
           StandaloneSettings::getDefaultFile().getFullPathName() + R"(), else
                   "default"; headless, "none"
  --device-rate RATE
                   ask the device for this sample rate; playback resamples when
                   the relay's host runs at another one
  --test-device-output FILE
                   the "Test" device writes what it plays to FILE (32-bit float WAV)
  --relay on|off   whether relays should send their commands and audio
                   (the isRelayEnabled flag of the shared region); default: on
  --record FILE    write all audio read while the relay marks it active, both
                   channels, to FILE as a 32-bit float WAV at the sample rate the
                   relay announces (48000 Hz until one does); the file is finished
                   when the program quits. When the relay announces another rate
                   after audio was recorded, FILE is finished and the recording
                   goes on in FILE's name plus "-2", "-3"... (take.wav, take-2.wav),
                   one file per rate in turn; those parts are overwritten like FILE
  --quiet          do not print a line for each message received from the pipe
  --screenshot FILE
                   window only: write a PNG of the window once a relay is linked
                   and a level shows
  --help, -h       print this help and exit

Commands, one per line on stdin (the end of stdin does not quit):
  enable           set isRelayEnabled
  disable          clear isRelayEnabled
  record start     ask the relay to record: "record_start" goes out now when a
                   relay is linked, else when one announces itself (as the
                   window's record button does, but without a take of its own)
  record end       end that recording ("record_end"), or give up one still
                   waiting for a relay, which then did not start
  send TEXT        send TEXT, exactly as written after "send ", to the relay
  status           print the flags and positions of the shared region
  quit             finish and exit (as do SIGINT, SIGTERM and SIGHUP)

Output: one JSON object per line on stdout, for example
  {"event":"ready","pid":1234,...}           serving; relays can connect
  {"event":"message","text":"play~12345.678900","receivedMs":23456.789}
  {"event":"relay","connected":true,"sampleRate":48000,"blockSize":512}
  {"event":"relay","connected":true,"sampleRate":44100,"blockSize":512,
   "changed":true,"previousSampleRate":48000,"previousBlockSize":256}
                                             the linked relay's host prepared anew
  {"event":"relay","connected":false}       (with a "reason" when it left unsaid)
  {"event":"sent","text":"record_start","ok":true}
  {"event":"status",...}  {"event":"error","message":...}  {"event":"exit"}
  {"event":"playback","device":"Test","sampleRate":48000,"bufferSize":512}
  {"event":"resampling","relaySampleRate":48000,"deviceSampleRate":44100}
  {"event":"xruns","overruns":1,"underruns":2,"droppedSamples":15233,"lostSamples":0}
  {"event":"recording","action":"pending","recording":"console","reason":"..."}
                                             the start waits for a relay
  {"event":"recording","action":"notStarted","recording":"window","reason":"..."}
                                             given up before a relay was told
  {"event":"recording","action":"finished","recording":"window","file":"...",
   "samples":96000}                          with a "reason" when the link dropped
  {"event":"recording","action":"split","recording":"record","file":"take-2.wav",
   "sampleRate":44100,"previousFile":"take.wav","previousSamples":96000,
   "previousSampleRate":48000}               a new rate continues in a new file
A send reports ok false when no relay holds the pipe open.

Exit status: 0 after quit, a signal or closing the window, 2 for a bad command
line, 3 when another server already serves the pipe, 1 for any other failure to
start.
)";
}
