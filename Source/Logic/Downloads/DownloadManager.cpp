#include "Logic/Downloads/DownloadManager.h"

#include "Logic/Config/ConfigReader.h"

#include <juce_events/juce_events.h>

namespace
{
// DNS-style bucket names: 3 to 63 lower-case letters, digits, dots and hyphens, starting and
// ending with a letter or digit. Nothing else may reach the host part of the address.
bool isValidBucketName (const juce::String& bucket)
{
    if (bucket.length() < 3 || bucket.length() > 63)
        return false;

    if (! bucket.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789.-"))
        return false;

    const auto isAlphaNumeric = [] (juce::juce_wchar c)
    { return juce::CharacterFunctions::isLetterOrDigit (c); };

    return isAlphaNumeric (bucket[0]) && isAlphaNumeric (bucket.getLastCharacter()) && ! bucket.contains ("..");
}
} // namespace

DownloadManager::DownloadManager()
{
    const auto configured = ConfigReader::getInstance()->getValue ("OBJECT_STORAGE_HOST");
    setObjectStorageHost (configured.isNotEmpty() ? configured : juce::String (defaultObjectStorageHost));
}

DownloadManager::~DownloadManager()
{
    self->store (nullptr);

    // Destroying a task stops its thread; take them out of the map first so that a
    // finishing task never waits for the lock held here.
    std::map<int, std::unique_ptr<juce::URL::DownloadTask>> running;

    {
        const std::lock_guard<std::mutex> guard (lock);
        running.swap (tasks);
    }

    running.clear();
}

void DownloadManager::setObjectStorageHost (const juce::String& host)
{
    const std::lock_guard<std::mutex> guard (lock);
    objectStorageHost = host;
}

juce::String DownloadManager::getObjectStorageHost() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return objectStorageHost;
}

juce::String DownloadManager::composeObjectAddress (const juce::String& bucket, const juce::String& key) const
{
    if (! isValidBucketName (bucket))
        return {};

    return "https://" + bucket + "." + getObjectStorageHost() + "/" + key;
}

int DownloadManager::getNumTasks() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) tasks.size();
}

//==============================================================================
void DownloadManager::RequestDownloadS3 (DownloadRequest request)
{
    request.url = composeObjectAddress (request.bucket, request.key);

    if (request.url.isEmpty())
    {
        fail (request, chooseTargetFile (request), "invalid bucket name \"" + request.bucket + "\"");
        return;
    }

    RequestDownloadURL (std::move (request));
}

void DownloadManager::RequestDownloadURL (DownloadRequest request)
{
    juce::URL url (request.url); // downloadToFile() is not const
    const auto target = chooseTargetFile (request);

    if (! url.isWellFormed() || ! (url.getScheme() == "https" || url.getScheme() == "http"))
    {
        fail (request, target, "not an http(s) address: " + request.url);
        return;
    }

    if (! target.getParentDirectory().createDirectory())
    {
        fail (request, target, "cannot create " + target.getParentDirectory().getFullPathName());
        return;
    }

    const auto key = target.hashCode();

    {
        // The request must be in place before the task can finish.
        const std::lock_guard<std::mutex> guard (lock);

        if (requests.count (key) != 0)
        {
            fail (request, target, "a download into " + target.getFullPathName() + " is already running");
            return;
        }

        requests[key] = request;
    }

    auto task = url.downloadToFile (target, juce::URL::DownloadTaskOptions().withListener (this));

    // JUCE connects before it returns a task; a download that cannot even connect comes
    // back as no task at all, without telling its listener.
    if (task == nullptr)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            requests.erase (key);
        }

        fail (request, target, "cannot connect to " + request.url);
        return;
    }

    const std::lock_guard<std::mutex> guard (lock);
    tasks[key] = std::move (task);
}

juce::File DownloadManager::chooseTargetFile (const DownloadRequest& request) const
{
    const auto folder = juce::File::isAbsolutePath (request.targetFolder)
                            ? juce::File (request.targetFolder)
                            : juce::File::getSpecialLocation (juce::File::tempDirectory);

    // Only a plain file name: a name with folders in it must not write elsewhere.
    auto name = juce::File::createLegalFileName (request.fileName.isNotEmpty() ? request.fileName
                                                                               : juce::URL (request.url).getFileName());

    if (name.isEmpty() || name == "." || name == "..")
        name = "download";

    return folder.getChildFile (name);
}

void DownloadManager::fail (const DownloadRequest& request, const juce::File& target, const juce::String& why) const
{
    juce::Logger::outputDebugString ("Download failed: " + why);

    if (request.onFailure)
        request.onFailure (target);
}

//==============================================================================
void DownloadManager::finished (juce::URL::DownloadTask* task, bool success)
{
    const auto target = task->getTargetLocation();
    const auto key = target.hashCode();

    DownloadRequest request;

    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto found = requests.find (key);

        if (found != requests.end())
            request = found->second;
    }

    // JUCE reports an error page (404, 500, ...) as a successful transfer.
    const auto status = task->statusCode();
    const auto succeeded = success && (status == 0 || (status >= 200 && status < 300));

    if (! succeeded)
        juce::Logger::outputDebugString ("Download failed: HTTP status " + juce::String (status) + " for " + target.getFullPathName());

    if (succeeded)
    {
        if (request.onSuccess)
            request.onSuccess (target);
    }
    else if (request.onFailure)
    {
        request.onFailure (target);
    }

    // A task cannot be destroyed from its own thread; release it on the message thread.
    juce::MessageManager::callAsync ([token = self, key]
                                     {
                                         if (auto* manager = token->load())
                                             manager->release (key); });
}

void DownloadManager::progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64 totalLength)
{
    // An unknown length (0 or -1) says nothing about the fraction done.
    if (totalLength > 0)
        lastProgress = (double) bytesDownloaded / (double) totalLength;
}

void DownloadManager::release (int key)
{
    std::unique_ptr<juce::URL::DownloadTask> finishedTask;

    {
        const std::lock_guard<std::mutex> guard (lock);
        requests.erase (key);

        const auto found = tasks.find (key);

        if (found != tasks.end())
        {
            finishedTask = std::move (found->second);
            tasks.erase (found);
        }
    }
}
