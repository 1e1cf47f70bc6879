#include "SharedMemoryAccess.h"
#include "PlatformChoice.h"
#include "RuntimeFolder.h"

#include <boost/interprocess/mapped_region.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace bip = boost::interprocess;

namespace
{
SharedMemoryAccess::ObjectIdentity identityOf (const struct stat& info)
{
    return { (std::uint64_t) info.st_dev, (std::uint64_t) info.st_ino };
}

/** A descriptor of the object's file, closed on the way out, that Boost's mapped_region can
    map: the file is opened here so that its checks apply to exactly what is mapped. */
class OpenedObject
{
public:
    explicit OpenedObject (int fdToOwn) noexcept
        : fd (fdToOwn)
    {
    }

    ~OpenedObject()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bip::mapping_handle_t get_mapping_handle() const noexcept { return bip::ipcdetail::mapping_handle_from_file_handle (fd); }

    const int fd;

    OpenedObject (const OpenedObject&) = delete;
    OpenedObject& operator= (const OpenedObject&) = delete;
};

// A creator sizes its new object right after making it; an empty object seen for longer than
// this was left by a creator that died in between.
constexpr int emptyObjectWaits = 40;
constexpr auto emptyObjectPause = std::chrono::milliseconds (5);

// Enough for a few peers replacing objects at the same moment.
constexpr int maxAttempts = emptyObjectWaits + 8;

/** Makes the folder the object lives in, or says why it cannot be used. */
juce::String prepareFolder (juce::String& failure)
{
#if QUORVIA_PLATFORM_MACOS
    // Boost's shared folder, which its peers make open to everyone.
    const auto folder = juce::File (SharedMemoryAccess::getObjectPath()).getParentDirectory().getFullPathName();

    if (::mkdir (folder.toRawUTF8(), 0777) == 0)
        ::chmod (folder.toRawUTF8(), 0777);
    else if (errno != EEXIST)
        failure = "cannot make the folder " + folder + ": " + juce::String (std::strerror (errno));

    return failure.isEmpty() ? folder : juce::String();
#else
    return RuntimeFolder::prepare (failure);
#endif
}

/** Why the object's file could not be opened, with whose it is when that is the reason. */
juce::String describeUnopenable (const juce::String& path, int error)
{
    struct stat info = {};

    if (::lstat (path.toRawUTF8(), &info) == 0)
    {
        if (S_ISLNK (info.st_mode))
            return path + " is a symbolic link of " + RuntimeFolder::describeUser (info.st_uid) + "; remove it";

        if (info.st_uid != ::geteuid())
            return path + " belongs to " + RuntimeFolder::describeUser (info.st_uid) + "; remove it as that user or as root";
    }

    return "cannot open " + path + ": " + juce::String (std::strerror (error));
}
} // namespace

std::unique_ptr<bip::mapped_region> SharedMemoryAccess::openOrCreate (juce::String& errorText, ObjectIdentity* identity, juce::String* replaced)
{
    if (prepareFolder (errorText).isEmpty())
        return nullptr;

    const auto path = getObjectPath();
    int emptySeen = 0;

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        // O_EXCL tells a new object (size 0, ours to size) from an existing one, which is
        // never resized: a process may map it, and a file cut short under a mapping raises
        // SIGBUS in that process at its next access.
        bool created = true;
        int fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);

        if (fd < 0 && errno == EEXIST)
        {
            created = false;
            fd = ::open (path.toRawUTF8(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        }

        if (fd < 0)
        {
            if (errno == ENOENT) // removed between the two opens
                continue;

            errorText = describeUnopenable (path, errno);
            return nullptr;
        }

        const OpenedObject object (fd);

        if (const auto problem = checkObjectFile (fd, path); problem.isNotEmpty())
        {
            errorText = problem;
            return nullptr;
        }

        struct stat info = {};

        if (::fstat (fd, &info) != 0)
        {
            errorText = "cannot inspect " + path;
            return nullptr;
        }

        if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
            ::fchmod (fd, S_IRUSR | S_IWUSR);

        if (created)
        {
            if (::ftruncate (fd, (off_t) SharedAudioRegion::totalSize) != 0)
            {
                errorText = "cannot size " + path + ": " + juce::String (std::strerror (errno));
                ::unlink (path.toRawUTF8());
                return nullptr;
            }
        }
        else if (info.st_size != (off_t) SharedAudioRegion::totalSize)
        {
            if (info.st_size == 0 && ++emptySeen <= emptyObjectWaits)
            {
                std::this_thread::sleep_for (emptyObjectPause);
                continue;
            }

            // Of another size (another version's layout, or a file cut short): nothing of
            // this layout can rely on it. A new object takes the name; whoever maps the old
            // one keeps a valid mapping.
            if (::unlink (path.toRawUTF8()) != 0 && errno != ENOENT)
            {
                errorText = path + " has " + juce::String ((juce::int64) info.st_size) + " bytes, not " + juce::String ((juce::int64) SharedAudioRegion::totalSize) + ", and cannot be removed: " + juce::String (std::strerror (errno));
                return nullptr;
            }

            if (replaced != nullptr)
                *replaced = "replaced " + path + " of " + juce::String ((juce::int64) info.st_size) + " bytes (not " + juce::String ((juce::int64) SharedAudioRegion::totalSize) + ") by a new object";

            emptySeen = 0;
            continue;
        }

        try
        {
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
            errorText = "cannot map " + path + ": " + e.what();
            return nullptr;
        }
    }

    errorText = path + " keeps being replaced by other processes";
    return nullptr;
}

SharedAudioRegion* SharedMemoryAccess::getRegion (bip::mapped_region& mapping) noexcept
{
    return static_cast<SharedAudioRegion*> (mapping.get_address());
}

SharedMemoryAccess::NameState SharedMemoryAccess::checkName (const ObjectIdentity& mapped)
{
    struct stat info = {};

    if (::lstat (getObjectPath().toRawUTF8(), &info) != 0)
        return errno == ENOENT ? NameState::removed : NameState::replaced;

    return identityOf (info) == mapped ? NameState::sameObject : NameState::replaced;
}

bool SharedMemoryAccess::remove()
{
    return ::unlink (getObjectPath().toRawUTF8()) == 0;
}

juce::String SharedMemoryAccess::getObjectPath()
{
#if QUORVIA_PLATFORM_MACOS
    // Where Boost keeps the object as a file on a system without POSIX shared memory of its
    // kind; the platform's peers open it through Boost.
    return juce::String ("/tmp/boost_interprocess/") + SharedAudioRegion::name;
#else
    return RuntimeFolder::getPath() + "/" + SharedAudioRegion::name;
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

    if (! S_ISREG (opened.st_mode))
        return path + " is not a file; remove it";

    if (opened.st_uid != ::geteuid())
        return path + " belongs to " + RuntimeFolder::describeUser (opened.st_uid) + "; remove it as that user or as root";

    if (opened.st_nlink != 1)
        return path + " has other names";

    return {};
}
