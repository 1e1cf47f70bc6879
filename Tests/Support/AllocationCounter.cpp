/*
 * Replaces the global operator new and delete so that a thread can count its own heap allocations.
 * start() zeroes this thread's count and turns counting on, and stop() turns it off and returns
 * the count. Only the two single-object forms of new increment the count. The array forms forward
 * to them, and every delete form hands the pointer to free().
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Each thread has its own flag and count, so allocations made by other threads never reach the
// count of the thread that called start().
thread_local bool isCounting = false;
thread_local int counted = 0;
} // namespace

void AllocationCounter::start() noexcept
{
    counted = 0;
    isCounting = true;
}

int AllocationCounter::stop() noexcept
{
    isCounting = false;
    return counted;
}

void* operator new (std::size_t size)
{
    if (isCounting)
        ++counted;

    // A zero-size request asks malloc for one byte, so that new still returns a usable, distinct
    // pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}

void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

// Every form that pairs with the deletes above must come from here too, or a sanitizer's own
// allocator would be freed with free().
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (isCounting)
        ++counted;

    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size)
{
    // Array allocations forward to the single-object forms, so each new[] is counted exactly once.
    return operator new (size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

void operator delete[] (void* p) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}

void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}

void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
