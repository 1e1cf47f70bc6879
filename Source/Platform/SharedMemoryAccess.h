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
    is /dev/shm/RelayMemory; on macOS Boost keeps it as a file under /tmp/boost_interprocess.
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

private:
    SharedMemoryAccess() = delete;
};
