#pragma once

#include "HostedInstance.h"
#include "JsonObject.h"
#include "PluginLoader.h"

#include <functional>
#include <memory>
#include <vector>

/** The plug-in instances of a `session` and the commands that act on them.

    Every method runs on the message thread. Each command is answered exactly once through its reply callback,
    possibly later (`sleep` and `process` answer once their wait or audio thread is done), with one JSON object
    that starts with {"cmd":..., "ok":...}.
*/
class HostSession
{
public:
    using Reply = std::function<void (const JsonObject&)>;

    /** Writes a line that is not an answer (such as `process ... blocks` reports), always before the answer. */
    using EventWriter = std::function<void (const JsonObject&)>;

    /** Instances are created from the loaders, which must outlive the session. */
    HostSession (const juce::OwnedArray<PluginLoader>& loadersToUse, double defaultSampleRate, int defaultBlockSize, EventWriter events);
    ~HostSession();

    void execute (const juce::String& commandLine, Reply reply);

    /** Closes every editor first, then destroys every instance; safe to call more than once. */
    void shutdown();

    static bool isQuitCommand (const juce::String& commandLine);

private:
    struct Command;

    void create (Command&);
    void prepare (Command&);
    void editor (Command&);
    void destroy (Command&);
    void state (Command&);
    void setState (Command&);
    void transport (Command&);
    void positions (Command&);
    void process (Command&);
    void sleep (Command&);
    void screenshot (Command&);
    void list (Command&);
    void quit (Command&);

    HostedInstance* findInstance (Command&, int argumentIndex);
    void addEditorSize (JsonObject&, const HostedInstance&) const;

    const juce::OwnedArray<PluginLoader>& loaders;
    double sampleRate;
    int blockSize;
    EventWriter writeEvent;
    std::vector<std::unique_ptr<HostedInstance>> instances;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostSession)
};
