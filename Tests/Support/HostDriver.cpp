/*
 * Starts an Xvfb server of the test's own and runs a relay-host session process. The session is
 * driven by writing commands to its input and matching JSON answer lines. send() remembers the
 * command, and collect() reads lines until one whose "cmd" equals that command's first word. Along
 * the way it gathers the "block" lines. linesSeen carries over between calls, so each collect()
 * looks only at lines earlier calls have not examined.
 */
#include "HostDriver.h"

#include "TestSupport.h"

#include <csignal>

VirtualDisplay::VirtualDisplay()
{
    // Without Xvfb, no server starts and the name stays empty.
    if (! isAvailable())
        return;

    // -displayfd 1 has Xvfb choose a free display and write its number to standard output;
    // -nolisten tcp keeps it off the network.
    server = std::make_unique<SubProcess> (std::vector<std::string> { "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp" });
    const auto number = server->waitForLine ([] (const std::string& l)
                                             { return ! l.empty(); },
                                             10000);

    // A line such as "99" becomes the name ":99".
    if (! number.empty())
        name = ":" + juce::String (number).trim();
}

VirtualDisplay::~VirtualDisplay()
{
    if (server != nullptr)
    {
        server->signal (SIGTERM);
        server->waitForExit (5000);
    }
}

bool VirtualDisplay::isAvailable()
{
    return juce::File ("/usr/bin/Xvfb").existsAsFile();
}

//==============================================================================
namespace
{
// Builds the command as the prefix, then relay-host, "session", each bundle path, "--rate", the
// rate, "--block" and the block size.
std::vector<std::string> sessionArguments (juce::Array<juce::File> bundles, double rate, int blockSize, std::vector<std::string> arguments)
{
    if (bundles.isEmpty())
        bundles.add (TestSupport::getBundle());

    arguments.push_back (TestSupport::getRelayHost().toStdString());
    arguments.push_back ("session");

    for (const auto& bundle : bundles)
        arguments.push_back (bundle.getFullPathName().toStdString());

    for (const auto& option : { juce::String ("--rate"), juce::String (rate), juce::String ("--block"), juce::String (blockSize) })
        arguments.push_back (option.toStdString());

    return arguments;
}
} // namespace

HostDriver::HostDriver (const juce::String& display, double rate, int blockSize, std::vector<std::string> extraEnvironment, juce::Array<juce::File> bundles,
                        std::vector<std::string> commandPrefix)
    : host (sessionArguments (std::move (bundles), rate, blockSize, std::move (commandPrefix)),
            [&]
            {
                // The environment is the caller's extras, then DISPLAY, then what TestSupport
                // gives for relay-host.
                extraEnvironment.push_back ("DISPLAY=" + display.toStdString());

                for (auto& variable : TestSupport::getRelayHostEnvironment())
                    extraEnvironment.push_back (variable);

                return extraEnvironment;
            }())
{
}

juce::var HostDriver::run (const juce::String& command, int timeoutMs)
{
    send (command);
    return collect (timeoutMs);
}

void HostDriver::send (const juce::String& command)
{
    pendingCommand = command;
    host.writeLine (command.toStdString());
}

juce::var HostDriver::collect (int timeoutMs)
{
    // For "process 4 blocks" the word is "process", which the answer's "cmd" must equal.
    const auto word = pendingCommand.upToFirstOccurrenceOf (" ", false, false);
    blocks.clear();

    juce::var answer;
    size_t index = 0;

    host.waitForLine ([&] (const std::string& line)
                      {
                          // index counts from the first line the predicate is given, and lines
                          // below linesSeen were already judged by an earlier call.
                          if (index++ < linesSeen)
                              return false;

                          ++linesSeen;
                          const auto parsed = juce::JSON::parse (juce::String (line));

                          if (parsed["event"].toString() == "block")
                          {
                              blocks.add (parsed);
                              return false;
                          }

                          // Lines that are neither blocks nor this command's answer are passed
                          // over and are never looked at again.
                          if (parsed["cmd"].toString() != word)
                              return false;

                          answer = parsed;
                          return true; },
                      timeoutMs);

    // On a time-out, answer is still a void var.
    return answer;
}

int HostDriver::quit()
{
    host.writeLine ("quit");
    return host.waitForExit (15000);
}
