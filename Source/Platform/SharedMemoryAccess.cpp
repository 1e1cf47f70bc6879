#include "SharedMemoryAccess.h"
#include "PlatformChoice.h"

#include <boost/interprocess/mapped_region.hpp>
#include <boost/interprocess/shared_memory_object.hpp>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace
{
SharedMemoryAccess::ObjectIdentity identityOf (const struct stat& info)
{
    return { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino };
}
} // namespace

std::unique_ptr<bip::mapped_region> SharedMemoryAccess::openOrCreate (juce::String& errorText, ObjectIdentity* identity)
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

#if QUORVIA_PLATFORM_MACOS
        // Checked before truncate(), which is the first write to whatever was opened.
        if (const auto problem = checkObjectFile (object.get_mapping_handle().handle, getObjectPath()); problem.isNotEmpty())
        {
            errorText = problem;
            return nullptr;
        }
#endif

        object.truncate ((bip::offset_t) SharedAudioRegion::totalSize);

        auto mapping = std::make_unique<bip::mapped_region> (object, bip::read_write, 0, SharedAudioRegion::totalSize);

        if (mapping->get_size() < SharedAudioRegion::totalSize)
        {
            errorText = "the shared memory mapping is too small";
            return nullptr;
        }

        if (identity != nullptr)
            *identity = identityOf (info);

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

SharedMemoryAccess::NameState SharedMemoryAccess::checkName (const ObjectIdentity& mapped)
{
    struct stat info = {};

#if QUORVIA_PLATFORM_MACOS
    // Boost keeps the object as a plain file there; its path is the name.
    if (::lstat (getObjectPath().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? NameState::removed : NameState::replaced;
#else
    // Boost names the object "/" + name for shm_open.
    const auto descriptor = ::shm_open ((juce::String ("/") + SharedAudioRegion::name).toRawUTF8(), O_RDONLY | O_CLOEXEC, 0);

    if (descriptor < 0)
        return errno == ENOENT ? NameState::removed : NameState::replaced;

    const auto inspected = ::fstat (descriptor, &info) == 0;
    ::close (descriptor);

    if (! inspected)
        return NameState::replaced;
#endif

    return identityOf (info) == mapped ? NameState::sameObject : NameState::replaced;
}

bool SharedMemoryAccess::remove()
{
    return bip::shared_memory_object::remove (SharedAudioRegion::name);
}

juce::String SharedMemoryAccess::getObjectPath()
{
#if QUORVIA_PLATFORM_MACOS
    return juce::String ("/tmp/boost_interprocess/") + SharedAudioRegion::name;
#else
    return juce::String ("/dev/shm/") + SharedAudioRegion::name;
#endif
}

juce::String SharedMemoryAccess::checkObjectFile (int descriptor, const juce::String& path)
{
    struct stat opened = {};
    struct stat named = {};

    if (::fstat (descriptor, &opened) != 0 || ::lstat (path.toRawUTF8(), &named) != 0)
        return "cannot inspect " + path;

    if (S_ISLNK (named.st_mode))
        return path + " is a symbolic link";

    if (named.st_dev != opened.st_dev || named.st_ino != opened.st_ino)
        return path + " was replaced while it was opened";

    if (! S_ISREG (opened.st_mode) || opened.st_uid != ::geteuid())
        return path + " is not a file of this user";

    if (opened.st_nlink != 1)
        return path + " has other names";

    return {};
}
