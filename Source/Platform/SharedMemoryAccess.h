#pragma once

#include "Shared/SharedAudioRegion.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace boost::interprocess
{
class mapped_region;
}

/**
    Opens, creates and removes the shared memory object behind SharedAudioRegion.

    The object is a file mapped whole. On Linux it is RelayMemory in the user's private runtime
    folder (RuntimeFolder), where no other user can put anything first; macOS keeps the name
    its peers open through Boost, the file /tmp/boost_interprocess/RelayMemory.

    What is mapped is checked first, as opened: a regular file of this user with no other
    name, of exactly SharedAudioRegion::totalSize bytes. Only an object this process has just
    created (size 0, made with O_EXCL) is ever sized. An object of another size is never
    resized, since someone may map it and a file cut short under a mapping raises SIGBUS
    there: a new object takes its name instead.
*/
class SharedMemoryAccess
{
public:
    /** Which object a mapping belongs to: removing the name and creating it again gives a
        different object, while mappings of the old one stay valid and go on unnoticed. */
    struct ObjectIdentity
    {
        std::uint64_t device = 0, inode = 0;

        bool operator== (const ObjectIdentity&) const = default;
    };

    /** Opens the object, or creates and sizes a new one, and maps it whole. Returns null and
        fills errorText when that fails. When identity is given, it receives the identity of
        the object mapped; when replaced is given, it says which object of another size a new
        one replaced (empty when none was). */
    static std::unique_ptr<boost::interprocess::mapped_region> openOrCreate (juce::String& errorText,
                                                                             ObjectIdentity* identity = nullptr,
                                                                             juce::String* replaced = nullptr);

    enum class NameState
    {
        sameObject, // the name still leads to the object given
        removed,    // nothing has the name
        replaced    // another object has the name (or it cannot be looked at)
    };

    /** Looks up the name afresh, without creating anything, and compares what it leads to
        with the object a mapping was made of. */
    static NameState checkName (const ObjectIdentity& mapped);

    /** The region inside a mapping made by openOrCreate(). */
    static SharedAudioRegion* getRegion (boost::interprocess::mapped_region& mapping) noexcept;

    /** Removes the object by name; mappings stay valid until they are released. */
    static bool remove();

    /** Where the object lives in the file system, for messages and for the checks below. */
    static juce::String getObjectPath();

    /** Empty when the open descriptor is the regular file at path itself, of this user and
        with no other name; otherwise why it cannot be trusted. On macOS the file is in a
        folder anyone may write to: a link or hard link put there by someone else would make
        the region's writes land in one of the user's own files. */
    static juce::String checkObjectFile (int descriptor, const juce::String& path);

private:
    SharedMemoryAccess() = delete;
};
