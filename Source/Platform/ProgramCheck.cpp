#include "ProgramCheck.h"
#include "RuntimeFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// "user alice (uid 1000)", or "uid 1000" for a uid the user database does not know.
juce::String describeOwner (uid_t uid)
{
    const auto user = RuntimeFolder::describeUser (uid);
    return user.startsWith ("uid ") ? user : "user " + user;
}

juce::String describeGroup (gid_t gid)
{
    group entry {};
    group* found = nullptr;
    char buffer[1024];

    if (getgrgid_r (gid, &entry, buffer, sizeof (buffer), &found) == 0 && found != nullptr)
        return "group " + juce::String::fromUTF8 (found->gr_name) + " (gid " + juce::String ((juce::int64) gid) + ")";

    return "group " + juce::String ((juce::int64) gid);
}

const char* const whatToDo = "only a program that you or root own, in folders that only you or root can change, is started: "
                             "correct the owner or the permissions (chmod go-w), install quorvia for yourself (~/.local/bin) or for "
                             "everyone, or name a safe copy in QUORVIA_STANDALONE_PATH";

juce::Result refuse (const juce::String& program, const juce::String& problem)
{
    return juce::Result::fail ("not starting " + program + ": " + problem + "; " + whatToDo);
}

// Who may change what is at path (a folder or the program), as the start of a refusal, or
// empty when only the user and root can. A sticky folder lets nobody replace another's entry.
juce::String findWhoElseMayChange (const juce::String& path, const struct stat& info, bool allowSticky)
{
    const auto user = geteuid();

    if (info.st_uid != user && info.st_uid != 0)
        return path + " belongs to " + describeOwner (info.st_uid);

    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && ! (allowSticky && (info.st_mode & S_ISVTX) != 0))
    {
        const auto byWhom = (info.st_mode & S_IWOTH) != 0 ? juce::String ("every user")
                                                          : "the members of " + describeGroup (info.st_gid);
        return path + " (owned by " + describeOwner (info.st_uid) + ", mode " + juce::String::formatted ("%04o", (unsigned) (info.st_mode & 07777)) + ") can be changed by " + byWhom;
    }

    return {};
}

// Checks the program at resolved, the symlink-free path that path leads to; refusals name path.
juce::Result checkResolvedProgram (const juce::String& path, const juce::String& resolved)
{
    const auto program = resolved;
    struct stat info
    {
    };

    if (stat (program.toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode) || access (program.toRawUTF8(), X_OK) != 0)
        return refuse (path, program + " is not an executable file");

    if (const auto problem = findWhoElseMayChange (program, info, false); problem.isNotEmpty())
        return refuse (path, problem);

    // The program's own folder must be closed to others even when sticky: a program there is
    // named by whoever made it first. The folders above may be sticky (as /tmp is).
    bool isOwnFolder = true;

    for (auto folder = juce::File (program).getParentDirectory();; folder = folder.getParentDirectory())
    {
        const auto folderPath = folder.getFullPathName();

        if (lstat (folderPath.toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return refuse (path, "its folder " + folderPath + " cannot be checked");

        if (const auto problem = findWhoElseMayChange (folderPath, info, ! isOwnFolder); problem.isNotEmpty())
            return refuse (path, problem);

        if (folder.isRoot())
            break;

        isOwnFolder = false;
    }

    return juce::Result::ok();
}

// What path's symlinks lead to, or the reason there is nothing.
juce::Result resolveProgram (const juce::String& path, juce::String& resolved)
{
    if (! path.startsWithChar ('/'))
        return juce::Result::fail ("not starting \"" + path + "\": not an absolute path");

    char text[PATH_MAX];

    if (realpath (path.toRawUTF8(), text) == nullptr)
        return juce::Result::fail ("not starting " + path + ": " + juce::String (strerror (errno)));

    resolved = juce::String::fromUTF8 (text);
    return juce::Result::ok();
}
} // namespace

juce::Result ProgramCheck::check (const juce::String& path)
{
    juce::String resolved;
    return check (path, resolved);
}

juce::Result ProgramCheck::check (const juce::String& path, juce::String& resolved)
{
    // What runs is what the symlinks lead to, so that is what is checked, folder by folder.
    if (const auto found = resolveProgram (path, resolved); found.failed())
        return found;

    return checkResolvedProgram (path, resolved);
}
