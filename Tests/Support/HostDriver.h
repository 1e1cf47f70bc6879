#pragma once

#include "SubProcess.h"

#include <memory>

/** An Xvfb display of a test's own; Xvfb picks a free display number itself. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    static bool isAvailable();

    /** ":N", or empty when Xvfb did not start. */
    juce::String getName() const { return name; }

private:
    std::unique_ptr<SubProcess> server;
    juce::String name;
};

/**
    Drives a `relay-host session` process: each command is answered by one JSON line whose
    "cmd" is the command's first word; `process ... blocks` adds one "block" line per block
    before its answer.
*/
class HostDriver
{
public:
    /** Loads the given bundles (`create B` makes an instance of the B-th), the VST3 bundle when none.
        A command prefix runs relay-host through it (another user's, say: TestSupport::asUser). */
    HostDriver (const juce::String& display, double rate, int blockSize, std::vector<std::string> extraEnvironment = {}, juce::Array<juce::File> bundles = {},
                std::vector<std::string> commandPrefix = {});

    /** Runs a command and returns its answer (a void var after the time-out). */
    juce::var run (const juce::String& command, int timeoutMs = 30000);

    /** Starts a command without waiting; collect() waits for its answer. Lets two hosts
        work at the same time. */
    void send (const juce::String& command);
    juce::var collect (int timeoutMs = 30000);

    /** The process id of relay-host. */
    int getPid() const { return host.getPid(); }

    /** The "block" lines that came with the latest `process ... blocks` answer. */
    const juce::Array<juce::var>& getBlocks() const { return blocks; }

    int quit();

private:
    SubProcess host;
    size_t linesSeen = 0;
    juce::String pendingCommand;
    juce::Array<juce::var> blocks;
};
