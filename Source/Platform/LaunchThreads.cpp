/*
 * Owns the launch threads. start() reaps finished threads under the lock before adding a new one,
 * and the destructor joins whatever remains.
 */
#include "LaunchThreads.h"

#include <system_error>

LaunchThreads& LaunchThreads::getInstance()
{
    static LaunchThreads threads;
    return threads;
}

LaunchThreads::~LaunchThreads()
{
    // Blocks until every remaining task has returned.
    const std::lock_guard<std::mutex> guard (lock);

    for (auto& entry : entries)
        entry.thread.join();
}

void LaunchThreads::start (std::function<void()> task)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto entry = entries.begin(); entry != entries.end();)
    {
        if (entry->finished->load())
        {
            entry->thread.join();
            entry = entries.erase (entry);
        }
        else
        {
            ++entry;
        }
    }

    // Room first, so that a started thread is never dropped unjoined.
    entries.reserve (entries.size() + 1);
    auto finished = std::make_shared<std::atomic<bool>> (false);

    try
    {
        std::thread thread ([task, finished]
                            {
                                task();
                                finished->store (true); });
        entries.push_back ({ std::move (thread), finished });
    }
    catch (const std::system_error&)
    {
        // The task runs on the caller's thread when no thread can be created.
        task();
    }
}
