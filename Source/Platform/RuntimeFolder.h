#pragma once

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <sys/types.h>

/**
    The user's private folder for the relay's names on Linux: the pipe's FIFOs, the shared
    region's file and the relay lock.

    /tmp and /dev/shm are shared by every user and sticky: a name there can be taken by
    another user first, and a leftover of one user's relay stays in the way of everyone else's.
    A folder that only its owner can enter has neither problem, so every name lives in one:
      - $XDG_RUNTIME_DIR/quorvia when XDG_RUNTIME_DIR is an absolute path to a folder of this
        user with no access for others (what logind makes: /run/user/<uid>, mode 0700);
      - otherwise /tmp/quorvia-<uid>, made with mode 0700 and checked after it is made: the
        relay's peer must find it by name, so a name taken by someone else is refused, never
        worked around.
    Both ends of the relay have to agree on the folder: they see the same environment when
    one starts the other. A folder is checked each time it is used (it is a few system calls);
    a runtime folder can go away at logout and /tmp can be cleaned.

    macOS keeps the names its peers expect and has no such folder.
*/
class RuntimeFolder
{
public:
    /** The folder the names live in, without making or checking it: where they would be. */
    static juce::String getPath();

    /** Makes the folder if it is missing and checks it: a folder (not a link), of this user,
        mode 0700. Returns its path, or an empty string and in failure what is in the way,
        whose it is and what to do. */
    static juce::String prepare (juce::String& failure);

    /** Empty when path is a folder (not a link) that belongs to this user and that no other
        user can enter or list; otherwise what is wrong, whose it is and what to do. */
    static juce::String checkPrivateFolder (const juce::String& path);

    /** The same for what lstat or fstat said of path. */
    static juce::String describeProblem (const juce::String& path, const struct stat& info);

    /** "name (uid N)" for a user with an entry in the user database, else "uid N". */
    static juce::String describeUser (uid_t uid);

    /** The fallback folder's name for this user, /tmp/quorvia-<uid>. */
    static juce::String getFallbackPath();

private:
    RuntimeFolder() = delete;
};
