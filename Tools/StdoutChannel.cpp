/*
 * Duplicates the original stdout for writeLine, then points descriptor 1 at stderr; if duplication
 * fails, lines go to plain stdout instead.
 */
#include "StdoutChannel.h"

#include <unistd.h>

StdoutChannel::StdoutChannel()
{
    // Flushes pending stdout text before the descriptor is redirected to stderr.
    std::fflush (stdout);

    const auto privateDescriptor = ::dup (STDOUT_FILENO);

    if (privateDescriptor >= 0)
        output = ::fdopen (privateDescriptor, "w");

    if (output != nullptr)
        ::dup2 (STDERR_FILENO, STDOUT_FILENO);
    else
        output = stdout;
}

StdoutChannel::~StdoutChannel()
{
    if (output != nullptr && output != stdout)
        std::fclose (output);
}

void StdoutChannel::writeLine (const juce::String& line)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto utf8 = line.toStdString();
    std::fwrite (utf8.data(), 1, utf8.size(), output);
    std::fputc ('\n', output);
    std::fflush (output);
}
