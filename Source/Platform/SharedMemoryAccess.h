#pragma once

#include "../Connection/SharedAudioRegion.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace boost::interprocess
{
class mapped_region;
}

/**
    Opens, creates and removes the shared memory object behind SharedAudioRegion.

    The object is created readable and writable by its owner only; an existing object that
    belongs to another user is refused before anything in it is touched. On Linux the object
    is /dev/shm/RelayMemory; macOS has no POSIX shared memory that Boost uses, so Boost keeps
    it as the file /tmp/boost_interprocess/RelayMemory.
*/
class SharedMemoryAccess
{
public:
    /** Opens or creates the object, sizes it to SharedAudioRegion::totalSize and maps it
        whole. Returns null and fills errorText when that fails. */
    static std::unique_ptr<boost::interprocess::mapped_region> openOrCreate (juce::String& errorText);

    /** The region inside a mapping made by openOrCreate(). */
    static SharedAudioRegion* getRegion (boost::interprocess::mapped_region& mapping) noexcept;

    /** Removes the object by name; mappings stay valid until they are released. */
    static bool remove();

    /** Where the object lives in the file system, for messages and for the checks below. */
    static juce::String getObjectPath();

    /** Empty when the open descriptor is the regular file at path itself, of this user and
        with no other name; otherwise why it cannot be trusted. Boost opens the macOS file
        following links, in a folder anyone may write to: a link or hard link put there by
        someone else would make the region's truncation ruin one of the user's own files. */
    static juce::String checkObjectFile (int descriptor, const juce::String& path);

private:
    SharedMemoryAccess() = delete;
};
