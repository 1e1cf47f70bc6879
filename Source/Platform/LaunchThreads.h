#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/**
    The threads that start the standalone application for instances that are free to go
    meanwhile.

    Each task runs on a thread of its own. Finished threads are joined when the next one
    starts, and the rest when the one LaunchThreads object is destroyed, as this code is
    unloaded: no thread outlives the code it runs, and no instance waits for a launch.
*/
class LaunchThreads
{
public:
    /** The process's (or the loaded plug-in's) one set of launch threads. */
    static LaunchThreads& getInstance();

    ~LaunchThreads();

    /** Runs task on a new thread, or right here when no thread can be started. */
    void start (std::function<void()> task);

private:
    LaunchThreads() = default;

    struct Entry
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    std::mutex lock;
    std::vector<Entry> entries;

    LaunchThreads (const LaunchThreads&) = delete;
    LaunchThreads& operator= (const LaunchThreads&) = delete;
};
