#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

/**
    The framework's download service.

    A caller describes a download as a DownloadRequest (an object in a storage bucket, or a
    plain URL, plus two completion callbacks); the manager starts a juce::URL download task
    into a target file and, as the task's listener, reports progress and calls the request's
    onSuccess or onFailure with that file.

    Requests are made on the message thread. JUCE calls finished() and progress() on the
    task's own thread, so the callbacks run there; finished tasks are released afterwards on
    the message thread.
*/
class DownloadManager : public juce::URL::DownloadTask::Listener
{
public:
    struct DownloadRequest
    {
        juce::String bucket;
        juce::String key;
        juce::String url;

        /** Folder the file is written to; the system's temporary folder when empty. */
        juce::String targetFolder;

        /** Name of the file written; the URL's last path segment when empty. */
        juce::String fileName;

        std::function<void (juce::File)> onSuccess;
        std::function<void (juce::File)> onFailure;
    };

    DownloadManager();
    ~DownloadManager() override;

    /** Starts downloading `request.url` (http or https). JUCE connects on the calling
        thread before the transfer moves to the task's own thread; a request that cannot
        start calls onFailure at once. */
    void RequestDownloadURL (DownloadRequest request);

    /** Composes the object's address ("https://" + bucket + "." + host + "/" + key) into
        `request.url` and starts downloading it. */
    void RequestDownloadS3 (DownloadRequest request);

    /** The address RequestDownloadS3() downloads from; empty when the bucket name is not a
        valid DNS-style bucket name (it must not be able to change the host). */
    juce::String composeObjectAddress (const juce::String& bucket, const juce::String& key) const;

    /** The object-storage service host; the configuration key "OBJECT_STORAGE_HOST" overrides
        the default. */
    void setObjectStorageHost (const juce::String& host);
    juce::String getObjectStorageHost() const;

    static constexpr const char* defaultObjectStorageHost = "s3.amazonaws.com";

    /** Fraction downloaded by the last progress report of a download whose length was known. */
    double getLastProgress() const noexcept { return lastProgress.load(); }

    /** Number of downloads started and not yet released. */
    int getNumTasks() const;

    //==============================================================================
    void finished (juce::URL::DownloadTask* task, bool success) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 bytesDownloaded, juce::int64 totalLength) override;

private:
    juce::File chooseTargetFile (const DownloadRequest& request) const;
    void fail (const DownloadRequest& request, const juce::File& target, const juce::String& why) const;
    void release (int key);

    mutable std::mutex lock;
    std::map<int, std::unique_ptr<juce::URL::DownloadTask>> tasks;
    std::atomic<double> lastProgress { 0.0 };
    std::map<int, DownloadRequest> requests;

    juce::String objectStorageHost;

    // Lets a release queued on the message thread find out whether the manager still exists.
    std::shared_ptr<std::atomic<DownloadManager*>> self = std::make_shared<std::atomic<DownloadManager*>> (this);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DownloadManager)
};
