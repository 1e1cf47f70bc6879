// Hands a few arbitrary messages to the plug-in's pipe connection as if the standalone
// application had sent them. JUCE frames and reads messages on its own thread; what the
// plug-in does with a message's bytes starts at messageReceived(), which is called here
// directly, so no pipe is needed. The connection needs a processor and the shared region,
// which lives in the user's runtime folder: the harness runs inside scripts/isolate.sh, which
// gives it a runtime folder of its own.

#include "FuzzSupport.h"

#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Shared/RelayMessageCodec.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace
{
// The logs are emptied this often: every message is logged.
constexpr int inputsPerLogTrim = 500;
constexpr int maximumMessages = 8;
constexpr size_t maximumMessageSize = 1024;

QuorviaRelayAudioProcessor* processor = nullptr;

juce::File getLogFolder()
{
    return FuzzSupport::getScratchFolder().getChildFile ("state");
}

void trimLogs()
{
    for (const auto& file : getLogFolder().findChildFiles (juce::File::findFiles, true, "*.txt"))
        file.replaceWithText ({});
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    if (std::getenv ("QUORVIA_ISOLATED") == nullptr)
    {
        if (std::system (QUORVIA_FUZZ_ISOLATE_SCRIPT " --check >/dev/null 2>&1") != 0)
        {
            std::fprintf (stderr, "pipe_message needs private mount namespaces (scripts/isolate.sh --check)\n");
            std::exit (1);
        }

        std::vector<char*> arguments { const_cast<char*> (QUORVIA_FUZZ_ISOLATE_SCRIPT) };
        arguments.insert (arguments.end(), *argv, *argv + *argc);
        arguments.push_back (nullptr);
        ::execv (arguments[0], arguments.data());
        std::perror ("execv");
        std::exit (1);
    }

    // Logs and settings of this process only.
    setenv ("HOME", FuzzSupport::getScratchFolder().getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_STATE_HOME", getLogFolder().getFullPathName().toRawUTF8(), 1);

    processor = new QuorviaRelayAudioProcessor();
    processor->getConnection()->createSharedMemory();
    FuzzSupport::check (processor->getConnection()->getRegion() != nullptr, "no shared region");

    std::atexit ([]
                 { delete processor; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static int inputs = 0;

    if (++inputs % inputsPerLogTrim == 0)
        trimLogs();

    // Each input is a session of its own: a few messages from a resting relay.
    auto* connection = processor->getConnection();
    auto* region = connection->getRegion();
    processor->audioState = AudioState::Idle;
    processor->previousAudioState = AudioState::Idle;
    SharedAudioRegion::setFlag (region->isRecording, false);

    FuzzedDataProvider input (data, size);

    for (int i = 0; i < maximumMessages && input.remaining_bytes() > 0; ++i)
    {
        const auto payload = input.ConsumeRandomLengthString (maximumMessageSize);
        const auto stateBefore = processor->audioState.load();
        const auto recordingBefore = SharedAudioRegion::isSet (region->isRecording);

        // Both programs read the pipe with the codec: whatever a text means, written and read
        // again it means the same (a time only to the six decimals it is written with).
        const auto reread = [] (const RelayMessageCodec::Message& message)
        {
            const auto text = RelayMessageCodec::toString (message);
            return RelayMessageCodec::parse (text.data(), text.size());
        };
        const auto meaning = RelayMessageCodec::parse (payload.data(), payload.size());
        const auto once = reread (meaning);
        FuzzSupport::check (once.kind == meaning.kind && reread (once) == once, "a message read back differently");

        // A message block holds exactly the payload's bytes, as JUCE's reader makes it.
        connection->messageReceived (juce::MemoryBlock (payload.data(), payload.size()));

        // What the message says, read from the terminated copy.
        const auto text = juce::String::fromUTF8 (payload.c_str(), (int) payload.size());
        const auto recording = SharedAudioRegion::isSet (region->isRecording);
        const auto state = processor->audioState.load();

        if (text.equalsIgnoreCase ("record_start"))
            FuzzSupport::check (recording && state == AudioState::Recording, "record_start did not start recording");
        else if (text.equalsIgnoreCase ("record_end"))
            FuzzSupport::check (! recording && state != AudioState::Recording, "record_end left the relay recording");
        else
            FuzzSupport::check (recording == recordingBefore && state == stateBefore, "another message changed the state");
    }

    return 0;
}
