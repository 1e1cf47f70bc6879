#include "SharedMemoryAccess.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;

std::unique_ptr<bip::mapped_region> SharedMemoryAccess::openOrCreate (juce::String& errorText)
{
    try
    {
        bip::permissions ownerOnly;
        ownerOnly.set_permissions (0600);

        bip::shared_memory_object object (bip::open_or_create, SharedAudioRegion::name, bip::read_write, ownerOnly);

        struct stat info = {};
        if (::fstat (object.get_mapping_handle().handle, &info) != 0)
        {
            errorText = "cannot inspect the shared memory object";
            return nullptr;
        }

        if (info.st_uid != ::geteuid())
        {
            errorText = juce::String ("the shared memory object ") + SharedAudioRegion::name + " belongs to user " + juce::String ((int) info.st_uid);
            return nullptr;
        }

        object.truncate ((bip::offset_t) SharedAudioRegion::totalSize);

        auto mapping = std::make_unique<bip::mapped_region> (object, bip::read_write, 0, SharedAudioRegion::totalSize);

        if (mapping->get_size() < SharedAudioRegion::totalSize)
        {
            errorText = "the shared memory mapping is too small";
            return nullptr;
        }

        return mapping;
    }
    catch (const bip::interprocess_exception& e)
    {
        errorText = e.what();
        return nullptr;
    }
}

SharedAudioRegion* SharedMemoryAccess::getRegion (bip::mapped_region& mapping) noexcept
{
    return static_cast<SharedAudioRegion*> (mapping.get_address());
}

bool SharedMemoryAccess::remove()
{
    return bip::shared_memory_object::remove (SharedAudioRegion::name);
}
