/*
 * Turns one text command line into words, looks the first word up in a fixed table, and runs the
 * matching handler. The handler checks its arguments, acts on a hosted plug-in instance, and
 * answers with a JSON object through the caller's reply callback. Instances live in a vector of
 * owning pointers whose slots are reset rather than erased, so an index stays tied to its instance
 * and is never reused. Handlers answer either at once through succeed or fail, or later: process
 * and sleep mark the command answered and reply from a callback that holds copies of the result
 * and the reply. execute must run on the message thread.
 */
#include "HostSession.h"

#include "X11Support.h"

#include <map>

/** One command being answered: its words and the reply that must be sent exactly once. */
struct HostSession::Command
{
    juce::StringArray words;
    JsonObject result;
    Reply reply;
    // Set by send and by handlers that answer later; the assertion in send catches a second
    // answer.
    bool answered = false;

    // This assumes words is not empty; execute returns early on an empty command before any
    // handler runs.
    const juce::String& name() const { return words.getReference (0); }
    int numArguments() const { return words.size() - 1; }
    /** Empty when missing, so handlers can read before they validate. */
    juce::String argument (int i) const { return words[i + 1]; }

    // succeed and fail overwrite the "ok" key that execute already set, so it keeps its place in
    // the object.
    void succeed()
    {
        result.setBool ("ok", true);
        send();
    }

    void fail (const juce::String& error)
    {
        result.setBool ("ok", false).setString ("error", error);
        send();
    }

    void send()
    {
        jassert (! answered);
        answered = true;
        reply (result);
    }
};

namespace
{
double millisecondsSince (double start)
{
    // The start value must come from the same high-resolution millisecond counter.
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// Accepts surrounding spaces and one leading minus followed by decimal digits only. "42" and "-7"
// pass, while "+7", "1.5" and "-" fail. On failure, value is left untouched.
bool parseInteger (const juce::String& text, juce::int64& value)
{
    const auto trimmed = text.trim();

    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return false;

    value = trimmed.getLargeIntValue();
    return true;
}

/** FROM:TO as two integers. */
bool parseRange (const juce::String& text, juce::int64& from, juce::int64& to)
{
    // Splits at the first colon: "3:10" gives 3 and 10, while "1:2:3" fails because "2:3" is not
    // an integer. Both sides must parse; the callers check their order.
    return text.containsChar (':') && parseInteger (text.upToFirstOccurrenceOf (":", false, false), from) && parseInteger (text.fromFirstOccurrenceOf (":", false, false), to);
}

juce::String hashOf (const juce::MemoryBlock& data)
{
    // A byte-wise xor-then-multiply hash with 64-bit wraparound, so it depends on byte order as
    // well as content. The result is printed as 16 zero-padded hex digits.
    juce::uint64 hash = 14695981039346656037ull;

    for (size_t i = 0; i < data.getSize(); ++i)
    {
        hash ^= (juce::uint8) data[i];
        hash *= 1099511628211ull;
    }

    return juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16);
}

juce::String doubleArray (const std::vector<double>& values)
{
    // Builds a JSON array with one number per element, in order.
    juce::StringArray items;

    for (auto v : values)
        items.add (JsonObject::number (v));

    return JsonObject::makeArray (items);
}
} // namespace

HostSession::HostSession (const juce::OwnedArray<PluginLoader>& loadersToUse, double defaultSampleRate, int defaultBlockSize, EventWriter events)
    : loaders (loadersToUse)
    , sampleRate (defaultSampleRate)
    , blockSize (defaultBlockSize)
    , writeEvent (std::move (events))
{
}

HostSession::~HostSession()
{
    // Because shutdown closes and resets every instance, nothing has to be shut down by hand
    // before destruction; a repeated call finds only null slots.
    shutdown();
}

bool HostSession::isQuitCommand (const juce::String& commandLine)
{
    // Only the bare word after trimming counts. "quit now" gives false here, although execute
    // would still route it to the quit handler.
    return commandLine.trim() == "quit";
}

void HostSession::execute (const juce::String& commandLine, Reply reply)
{
    JUCE_ASSERT_MESSAGE_THREAD

    Command command;
    // Tokens are split on spaces and tabs, and a double-quoted span stays one token with its
    // quotes, so a path containing spaces can be passed.
    command.words = juce::StringArray::fromTokens (commandLine.trim(), " \t", "\"");
    command.words.removeEmptyStrings();
    command.words.trim();
    command.reply = std::move (reply);

    if (command.words.isEmpty())
    {
        // "cmd" is set first, so even this reply has the same key order as the others.
        command.result.setString ("cmd", "").setBool ("ok", false);
        command.fail ("empty command");
        return;
    }

    // "ok" is filled in when the command is answered; set now so it comes right after "cmd".
    command.result.setString ("cmd", command.name()).setBool ("ok", false);

    using Handler = void (HostSession::*) (Command&);
    // Built once on first use. Names are matched exactly, so case matters.
    static const std::map<juce::String, Handler> handlers {
        { "create", &HostSession::create },
        { "prepare", &HostSession::prepare },
        { "editor", &HostSession::editor },
        { "destroy", &HostSession::destroy },
        { "state", &HostSession::state },
        { "setstate", &HostSession::setState },
        { "transport", &HostSession::transport },
        { "positions", &HostSession::positions },
        { "process", &HostSession::process },
        { "sleep", &HostSession::sleep },
        { "screenshot", &HostSession::screenshot },
        { "list", &HostSession::list },
        { "quit", &HostSession::quit }
    };

    const auto handler = handlers.find (command.name());

    if (handler == handlers.end())
    {
        command.fail ("unknown command '" + command.name() + "' (see --help)");
        return;
    }

    // Commands that answer later (sleep, process) take copies of the result and the reply.
    (this->*(handler->second)) (command);
}

void HostSession::shutdown()
{
    // Every open editor is closed before any instance is destroyed.
    for (auto& instance : instances)
        if (instance != nullptr)
            instance->closeEditor();

    // Slots become null but stay in the vector.
    for (auto& instance : instances)
        instance.reset();
}

HostedInstance* HostSession::findInstance (Command& command, int argumentIndex)
{
    juce::int64 index = -1;

    if (command.numArguments() <= argumentIndex || ! parseInteger (command.argument (argumentIndex), index))
    {
        command.fail ("expected an instance index");
        return nullptr;
    }

    // Recorded before the range check, so a failure reply still says which index was asked for.
    command.result.setInt ("index", index);

    // Example: with three slots where slot 1 was destroyed, indices 0 and 2 are found, while 1 and
    // 3 fail with "no instance".
    if (index < 0 || index >= (juce::int64) instances.size() || instances[(size_t) index] == nullptr)
    {
        command.fail ("no instance " + juce::String (index));
        return nullptr;
    }

    auto* instance = instances[(size_t) index].get();

    // Refusing a rendering instance keeps every handler that looks instances up here, destroy
    // included, away from a plug-in that the audio thread is using until its run ends.
    if (instance->isRendering())
    {
        command.fail ("instance " + juce::String (index) + " is processing");
        return nullptr;
    }

    return instance;
}

void HostSession::create (Command& command)
{
    // With no argument, the first bundle is used.
    juce::int64 bundleIndex = 0;

    if (command.numArguments() > 0 && (! parseInteger (command.argument (0), bundleIndex) || bundleIndex < 0 || bundleIndex >= loaders.size()))
    {
        command.fail ("usage: create [B], B a bundle index below " + juce::String (loaders.size()));
        return;
    }

    auto& loader = *loaders[(int) bundleIndex];
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::String error;
    // Timing starts before the load, so "ms" covers loading, stereo configuration and preparing.
    auto plugin = loader.createInstance (sampleRate, blockSize, error);

    if (plugin == nullptr)
    {
        command.fail (error);
        return;
    }

    auto instance = std::make_unique<HostedInstance> (std::move (plugin));
    const auto stereo = instance->configureStereoAndPrepare (sampleRate, blockSize);
    auto& p = instance->getPlugin();

    // The new index is the vector size before the push. After two creates and one destroy, the
    // next create gets index 2.
    command.result.setInt ("index", (juce::int64) instances.size())
        .setString ("name", p.getName())
        .setString ("format", loader.getDescription().pluginFormatName)
        .setBool ("stereo", stereo)
        .setInt ("numInputChannels", p.getTotalNumInputChannels())
        .setInt ("numOutputChannels", p.getTotalNumOutputChannels())
        .setDouble ("sampleRate", sampleRate)
        .setInt ("blockSize", blockSize);

    instances.push_back (std::move (instance));
    command.result.setDouble ("ms", millisecondsSince (start));
    command.succeed();
}

void HostSession::prepare (Command& command)
{
    auto* instance = findInstance (command, 0);

    if (instance == nullptr)
        return;

    // A missing or non-numeric rate reads as 0 and fails the rate check, so reading it before
    // counting the arguments does no harm.
    const auto rate = command.argument (1).getDoubleValue();
    juce::int64 block = 0;

    if (command.numArguments() < 3 || rate <= 0.0 || ! parseInteger (command.argument (2), block) || block <= 0)
    {
        command.fail ("usage: prepare I RATE BLOCK");
        return;
    }

    instance->prepare (rate, (int) block);
    command.result.setDouble ("sampleRate", rate).setInt ("blockSize", block);
    command.succeed();
}

void HostSession::addEditorSize (JsonObject& json, const HostedInstance& instance) const
{
    const auto bounds = instance.getEditorBounds();
    json.setBool ("open", instance.isEditorOpen())
        .setInt ("x", bounds.getX())
        .setInt ("y", bounds.getY())
        .setInt ("width", bounds.getWidth())
        .setInt ("height", bounds.getHeight());
}

void HostSession::editor (Command& command)
{
    const auto action = command.numArguments() > 0 ? command.argument (0) : juce::String();
    command.result.setString ("action", action);

    // The action is checked before the instance. "size" needs no display, so it also works without
    // X.
    if (action != "open" && action != "close" && action != "reopen" && action != "size")
    {
        command.fail ("usage: editor open|close|reopen|size I");
        return;
    }

    auto* instance = findInstance (command, 1);

    if (instance == nullptr)
        return;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (action == "size")
    {
        addEditorSize (command.result, *instance);
        command.succeed();
        return;
    }

    if (action == "close")
    {
        // closeEditor reports false when nothing was open, and that becomes a failure reply.
        if (! instance->closeEditor())
        {
            command.fail ("no editor open");
            return;
        }

        command.result.setDouble ("ms", millisecondsSince (start));
        command.succeed();
        return;
    }

    // JUCE's XEmbed code crashes when a hosted VST3 editor is shown without a display.
    if (! X11Support::isDisplayAvailable())
    {
        command.fail ("no X display: editors need one (DISPLAY='" + X11Support::getDisplayName() + "')");
        return;
    }

    // reopen closes any open editor, then takes the same path as open.
    if (action == "reopen")
        instance->closeEditor();

    // Cascaded by index so that several open editors can all be seen on a screenshot.
    const auto offset = 40 + 40 * (int) (command.argument (1).getLargeIntValue() % 10);
    const auto opened = instance->openEditor ({ offset, offset });

    if (opened.failed())
    {
        command.fail (opened.getErrorMessage());
        return;
    }

    addEditorSize (command.result, *instance);
    command.result.setDouble ("ms", millisecondsSince (start));
    command.succeed();
}

void HostSession::destroy (Command& command)
{
    if (findInstance (command, 0) == nullptr)
        return;

    // findInstance already parsed and range-checked this argument.
    const auto index = (size_t) command.argument (0).getLargeIntValue();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Resetting rather than erasing keeps the indices of later instances unchanged.
    instances[index].reset();
    command.result.setDouble ("ms", millisecondsSince (start));
    command.succeed();
}

void HostSession::state (Command& command)
{
    auto* instance = findInstance (command, 0);

    if (instance == nullptr)
        return;

    juce::MemoryBlock data;
    instance->getPlugin().getStateInformation (data);
    command.result.setInt ("size", (juce::int64) data.getSize()).setString ("hash", hashOf (data));

    // The size and hash are always sent; the hex dump only when asked for.
    if (command.numArguments() > 1 && command.argument (1) == "hex")
        command.result.setString ("hex", juce::String::toHexString (data.getData(), (int) data.getSize(), 0));

    command.succeed();
}

void HostSession::setState (Command& command)
{
    auto* instance = findInstance (command, 0);

    if (instance == nullptr)
        return;

    if (command.numArguments() < 2)
    {
        command.fail ("usage: setstate I HEX (or - for no data)");
        return;
    }

    // "-" stands for zero bytes of state. For example, "0aFF" passes the checks and loads two
    // bytes.
    const auto hex = command.argument (1) == "-" ? juce::String() : command.argument (1);

    if (! hex.containsOnly ("0123456789abcdefABCDEF") || hex.length() % 2 != 0)
    {
        command.fail ("the state must be an even number of hex digits");
        return;
    }

    juce::MemoryBlock data;
    data.loadFromHexString (hex);
    instance->getPlugin().setStateInformation (data.getData(), (int) data.getSize());
    command.result.setInt ("size", (juce::int64) data.getSize());
    command.succeed();
}

void HostSession::transport (Command& command)
{
    auto* instance = findInstance (command, 0);

    if (instance == nullptr)
        return;

    const auto action = command.numArguments() > 1 ? command.argument (1) : juce::String();

    if (action != "play" && action != "stop")
    {
        command.fail ("usage: transport I play|stop");
        return;
    }

    instance->getPlayHead().setPlaying (action == "play");
    // Reports the play head's state as read back after the change, together with its sample
    // position.
    command.result.setBool ("playing", instance->getPlayHead().isPlaying())
        .setInt ("position", instance->getPlayHead().getPositionInSamples());
    command.succeed();
}

void HostSession::positions (Command& command)
{
    auto* instance = findInstance (command, 0);

    if (instance == nullptr)
        return;

    const auto mode = command.numArguments() > 1 ? command.argument (1) : juce::String();

    if (mode != "every" && mode != "changes")
    {
        command.fail ("usage: positions I every|changes");
        return;
    }

    // "changes" sets the play head to report only changes; "every" clears that.
    instance->getPlayHead().setReportsOnlyChanges (mode == "changes");
    command.result.setString ("positions", mode);
    command.succeed();
}

void HostSession::process (Command& command)
{
    auto* instance = findInstance (command, 0);

    if (instance == nullptr)
        return;

    static const juce::String usage ("usage: process I N [fast|realtime] [play FROM:TO]... [bypass FROM:TO]... [offline] [ramp] [blocks] [dump FILE] [period P]"
                                     " (1 <= N <= 1000000)");
    juce::int64 numBlocks = 0;

    // N must be between 1 and 1000000 blocks.
    if (command.numArguments() < 2 || ! parseInteger (command.argument (1), numBlocks) || numBlocks <= 0 || numBlocks > 1000000)
    {
        command.fail (usage);
        return;
    }

    RenderRequest request;
    request.numBlocks = (int) numBlocks;
    juce::String dumpPath;

    // Options may come in any order, play and bypass may repeat, and a later fast or realtime
    // overrides an earlier one. A keyword that needs a value but comes last falls through to the
    // final branch and is reported as unexpected.
    for (int i = 2; i < command.numArguments(); ++i)
    {
        const auto word = command.argument (i);

        if (word == "fast" || word == "realtime")
        {
            request.realtime = word == "realtime";
        }
        else if (word == "offline")
        {
            request.offline = true;
        }
        else if (word == "ramp")
        {
            request.ramp = true;
        }
        else if (word == "blocks")
        {
            request.reportBlocks = true;
        }
        else if (word == "play" && i + 1 < command.numArguments())
        {
            const auto range = command.argument (++i);
            juce::int64 from = -1, to = -1;

            // Ranges count blocks of this call. For example, "play 0:10" covers its first ten
            // blocks.
            if (! parseRange (range, from, to) || from < 0 || to <= from || to > 1000000)
            {
                command.fail ("bad play range '" + range + "': FROM:TO with 0 <= FROM < TO, blocks of this call");
                return;
            }

            request.playRanges.emplace_back ((int) from, (int) to);
        }
        else if (word == "bypass" && i + 1 < command.numArguments())
        {
            const auto range = command.argument (++i);
            juce::int64 from = -1, to = -1;

            if (! parseRange (range, from, to) || from < 0 || to <= from || to > 1000000)
            {
                command.fail ("bad bypass range '" + range + "': FROM:TO with 0 <= FROM < TO, blocks of this call");
                return;
            }

            // Checked for each bypass range, so the command fails before anything is rendered when
            // the plug-in has no bypass parameter.
            if (instance->getPlugin().getBypassParameter() == nullptr)
            {
                command.fail ("the plug-in has no bypass parameter");
                return;
            }

            request.bypassRanges.emplace_back ((int) from, (int) to);
        }
        else if (word == "dump" && i + 1 < command.numArguments())
        {
            dumpPath = command.argument (++i).unquoted();
        }
        else if (word == "period" && i + 1 < command.numArguments())
        {
            juce::int64 period = 0;

            // The period must fit inside one prepared block: with a block size of 512, values from
            // 1 to 512 are accepted.
            if (! parseInteger (command.argument (++i), period) || period <= 0 || period > instance->getPlugin().getBlockSize())
            {
                command.fail ("bad period '" + command.argument (i) + "': 1 up to the prepared block size");
                return;
            }

            request.period = (int) period;
        }
        else
        {
            command.fail ("unexpected '" + word + "'; " + usage);
            return;
        }
    }

    // Checked after parsing, so argument errors are reported before a missing preparation.
    if (! instance->isPrepared())
    {
        command.fail ("the instance is not prepared");
        return;
    }

    auto& plugin = instance->getPlugin();
    command.result.setString ("mode", request.realtime ? "realtime" : "fast").setBool ("offline", request.offline);

    if (dumpPath.isNotEmpty())
    {
        // A relative path is resolved from the current working directory.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (dumpPath);
        command.result.setString ("dumped", file.getFullPathName());

        // The whole input is kept in memory until the run ends, so that writing never delays a block.
        constexpr juce::int64 maxDumpSamples = 64 * 1024 * 1024;

        // With a block size of 512, the limit allows up to 131072 blocks.
        if (numBlocks * plugin.getBlockSize() > maxDumpSamples)
        {
            command.fail ("a dump holds at most " + juce::String (maxDumpSamples) + " samples per channel");
            return;
        }

        // Deleted first because JUCE's FileOutputStream writes after any existing content, so an
        // old file would otherwise be appended to.
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (stream->failedToOpen())
        {
            command.fail ("cannot write " + file.getFullPathName());
            return;
        }

        juce::WavAudioFormat wav;
        // Two channels at 32 bits per sample, at the plug-in's current sample rate. If creation
        // fails, the unique_ptr still owns the stream and deletes it on return.
        request.dumpWriter.reset (wav.createWriterFor (stream.get(), plugin.getSampleRate(), 2, 32, {}, 0));

        if (request.dumpWriter == nullptr)
        {
            command.fail ("cannot create a 32-bit float WAV writer");
            return;
        }

        stream.release(); // owned by the writer now
    }

    // The reply is sent from the message thread once the audio thread is done.
    auto result = std::make_shared<JsonObject> (command.result);
    // Copies are needed because command is a local of execute and is gone when the callback runs.
    // Setting answered keeps anything here from replying a second time.
    auto reply = command.reply;
    auto events = writeEvent;
    const auto reportBlocks = request.reportBlocks;
    const auto dumping = dumpPath.isNotEmpty();
    command.answered = true;

    instance->startRendering (std::move (request),
                              [result, reply, events, instance, reportBlocks, dumping] (const RenderSummary& summary)
                              {
                                  // Block events are written before the final reply, so a reader
                                  // sees them ahead of the command's answer.
                                  if (reportBlocks && events != nullptr)
                                      for (const auto& block : summary.blockReports)
                                          events (JsonObject()
                                                      .setString ("event", "block")
                                                      .setInt ("index", block.index)
                                                      .setBool ("playing", block.playing)
                                                      .setString ("output", BlockRenderer::describe (block.output))
                                                      .setDouble ("endedAtMs", block.endedAtMs));

                                  auto& json = *result;
                                  // ok is true only when the render reported no error; the figures
                                  // below are sent either way.
                                  json.setBool ("ok", summary.error.isEmpty());

                                  if (summary.error.isNotEmpty())
                                      json.setString ("error", summary.error);

                                  // Playing and position are read after the run, so they show
                                  // where the play head ended up.
                                  json.setInt ("blocks", summary.blocks)
                                      .setInt ("samples", summary.samples)
                                      .setDouble ("ms", summary.milliseconds)
                                      .setRaw ("peak", doubleArray (summary.peak))
                                      .setRaw ("rms", doubleArray (summary.rms))
                                      .setRaw ("sum", doubleArray (summary.sum))
                                      .setInt ("nonFinite", summary.nonFinite)
                                      .setString ("hash", juce::String::toHexString ((juce::int64) summary.hash).paddedLeft ('0', 16))
                                      .setInt ("midiOut", summary.midiOut)
                                      .setInt ("passedBlocks", summary.passedBlocks)
                                      .setInt ("silentBlocks", summary.silentBlocks)
                                      .setInt ("otherBlocks", summary.otherBlocks)
                                      .setInt ("playingBlocks", summary.playingBlocks)
                                      .setDouble ("maxLateMs", summary.maxLateMs)
                                      .setDouble ("maxBlockMs", summary.maxBlockMs)
                                      .setDouble ("maxUnpreemptedBlockMs", summary.maxUnpreemptedBlockMs)
                                      .setInt ("waitingBlocks", summary.waitingBlocks)
                                      .setBool ("playing", instance->getPlayHead().isPlaying())
                                      .setInt ("position", instance->getPlayHead().getPositionInSamples());

                                  if (dumping)
                                      json.setInt ("dumpedSamples", summary.dumpedSamples);

                                  reply (json); });
}

void HostSession::sleep (Command& command)
{
    juce::int64 ms = -1;

    // The delay must be between 0 and 3600000 ms, which is one hour.
    if (command.numArguments() < 1 || ! parseInteger (command.argument (0), ms) || ms < 0 || ms > 3600000)
    {
        command.fail ("usage: sleep MS");
        return;
    }

    // Same deferred pattern as process: the result and reply are copied, and the command is marked
    // answered.
    auto result = std::make_shared<JsonObject> (command.result);
    auto reply = command.reply;
    command.answered = true;

    // A timer instead of a blocking wait, so the message loop (editors, plug-in timers) keeps running.
    juce::Timer::callAfterDelay ((int) ms, [result, reply, ms]
                                 {
                                     result->setBool ("ok", true).setInt ("ms", ms);
                                     reply (*result); });
}

void HostSession::screenshot (Command& command)
{
    if (command.numArguments() < 1)
    {
        command.fail ("usage: screenshot FILE.png [I]");
        return;
    }

    // With an instance index, only that instance's editor is kept.
    juce::Rectangle<int> crop;

    // The optional second argument is an instance index. Its editor must be open, because empty
    // bounds mean there is no editor.
    if (command.numArguments() > 1)
    {
        auto* instance = findInstance (command, 1);

        if (instance == nullptr)
            return;

        crop = instance->getEditorBounds();

        if (crop.isEmpty())
        {
            command.fail ("the editor of instance " + command.argument (1) + " is not open");
            return;
        }
    }

    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (command.argument (0));
    // A relative file name is resolved from the current working directory.
    command.result.setString ("file", file.getFullPathName());

    // Our own windows' pending paints; the plug-in's editor paints through its own connection.
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* peer = juce::Desktop::getInstance().getComponent (i)->getPeer())
            peer->performAnyPendingRepaintsNow();

    // The whole root window is grabbed, so other windows on the display appear as well.
    juce::Image image;
    const auto grabbed = X11Support::grabRootWindow (image);

    if (grabbed.failed())
    {
        command.fail (grabbed.getErrorMessage());
        return;
    }

    // The crop is first limited to the grabbed image, so an editor that is partly off screen
    // yields only its visible part.
    if (! crop.isEmpty())
        image = image.getClippedImage (crop.getIntersection (image.getBounds()));

    // Deleted first for the same reason as the dump file: the stream would otherwise write after
    // the old contents.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (stream.failedToOpen() || ! png.writeImageToStream (image, stream))
    {
        command.fail ("cannot write " + file.getFullPathName());
        return;
    }

    stream.flush();

    command.result.setInt ("width", image.getWidth()).setInt ("height", image.getHeight());
    command.succeed();
}

void HostSession::list (Command& command)
{
    juce::StringArray items;

    // Destroyed slots are skipped and each entry keeps its slot index, so the listed indices can
    // have gaps.
    for (size_t i = 0; i < instances.size(); ++i)
    {
        if (instances[i] == nullptr)
            continue;

        items.add (JsonObject()
                       .setInt ("index", (juce::int64) i)
                       .setString ("name", instances[i]->getPlugin().getName())
                       .setString ("format", instances[i]->getPlugin().getPluginDescription().pluginFormatName)
                       .setBool ("editorOpen", instances[i]->isEditorOpen())
                       .setBool ("processing", instances[i]->isRendering())
                       .toString());
    }

    command.result.setRaw ("instances", JsonObject::makeArray (items));
    command.succeed();
}

void HostSession::quit (Command& command)
{
    // The instances go once the message loop has ended (see runSession). Destroying the last
    // one here, inside a round of JUCE's event loop, frees JUCE's host-side VST3 run loop
    // while a callback of the same round may still reach it through the plug-in's descriptor.
    command.succeed();
}
