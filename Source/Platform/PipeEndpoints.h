#pragma once

#include <juce_core/juce_core.h>

/**
    What the link needs to know about the FIFOs behind a juce::NamedPipe.

    JUCE keeps a pipe as two FIFOs, Path_in (read by the server) and Path_out (read by the
    client), where Path is an absolute name given to it or /tmp/Name for a plain one. On Linux
    the relay's pipe lives in the user's private runtime folder (RuntimeFolder); on macOS it
    is /tmp/Name, as the platform's peers expect. Its read ends are opened read-write, so a reader never
    sees the peer die, and its write ends are opened lazily in a loop that waits for a reader.
    The checks here let the link see the peer without touching JUCE's descriptors.
*/
class PipeEndpoints
{
public:
    /** The absolute name to give JUCE's NamedPipe: the FIFOs are it plus "_in" and "_out". */
    static juce::String getPipePath (const juce::String& pipeName);

    /** Makes the folder of the pipe's FIFOs if it is missing and checks that only this user
        can enter it (Linux). Returns it, or an empty string and in failure what is in the way,
        whose it is and what to do. */
    static juce::String preparePipeFolder (juce::String& failure);

    /** The FIFO the server reads ("_in") or the one the client reads ("_out"). */
    static juce::String getFifoPath (const juce::String& pipeName, bool serverReadEnd);

    /** Empty when path is a FIFO (not a link) that belongs to the current user; otherwise
        why it cannot be trusted ("... is missing", "... is a symbolic link", ...). */
    static juce::String checkOwnedFifo (const juce::String& path);

    /** Empty when the open descriptor is a FIFO of the current user that no other user may
        open (no group or other bits in its mode); otherwise why it cannot be trusted. Checks
        what was actually opened, not the path looked at before opening. */
    static juce::String checkOpenedFifo (int descriptor, const juce::String& path);

    /** Makes a new FIFO at path that only its owner may read or write from the first moment
        on: never wider than 0600, whatever the umask. Fails when anything is at path already.
        Returns an empty string, or why it failed. */
    static juce::String createOwnerOnlyFifo (const juce::String& path);

    /** Empty when both FIFOs of pipeName exist, are FIFOs (not links) and belong to the
        current user, in a folder only the user can enter (Linux); otherwise the reason they
        cannot be trusted. */
    static juce::String checkOwnedFifos (const juce::String& pipeName);

    enum class WriteState
    {
        noReader, // nobody holds the FIFO open for reading: the peer is gone
        ready,    // a reader exists and the FIFO has room for the message
        full      // a reader exists but does not drain the FIFO (stopped or hung)
    };

    /** Looks at the FIFO at fifoPath from a writer's side: whether a process reads it and
        whether bytesToWrite more bytes fit in well under its capacity. Never blocks. */
    static WriteState probeWriter (const juce::String& fifoPath, size_t bytesToWrite);

    /** Removes a FIFO left behind by a dead server, if it is ours and nobody reads it. */
    static bool removeStaleFifo (const juce::String& fifoPath);

private:
    PipeEndpoints() = delete;
};
