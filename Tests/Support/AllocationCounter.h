#pragma once

/** Counts the heap allocations (global operator new) made by the calling thread while
    counting is on. The test binary replaces operator new to do so. */
namespace AllocationCounter
{
void start() noexcept;

/** Stops counting on this thread and returns how many allocations it counted. */
int stop() noexcept;
} // namespace AllocationCounter
