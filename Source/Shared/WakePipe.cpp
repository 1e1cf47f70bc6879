/*
 * Makes a pipe whose read end a poll() loop can watch; wake() writes one byte to the write end so
 * that wait returns at once.
 */
#include "WakePipe.h"

#include <fcntl.h>
#include <unistd.h>

WakePipe::WakePipe()
{
    int ends[2] = { -1, -1 };

    if (::pipe (ends) == 0)
    {
        readEnd = ends[0];
        writeEnd = ends[1];
        ::fcntl (readEnd, F_SETFD, FD_CLOEXEC);
        ::fcntl (writeEnd, F_SETFD, FD_CLOEXEC);
    }
}

WakePipe::~WakePipe()
{
    for (const auto descriptor : { readEnd, writeEnd })
        if (descriptor >= 0)
            ::close (descriptor);
}

void WakePipe::wake() const noexcept
{
    if (writeEnd >= 0)
    {
        const char byte = 0;
        // The result of the write is ignored so that wake() can stay noexcept.
        [[maybe_unused]] const auto written = ::write (writeEnd, &byte, 1);
    }
}
