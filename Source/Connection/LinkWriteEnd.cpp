#include "LinkWriteEnd.h"

#include <thread>
#include <unistd.h>

LinkWriteEnd::~LinkWriteEnd()
{
    close();
}

void LinkWriteEnd::open (int newDescriptor)
{
    close();
    descriptor.store (newDescriptor);
}

void LinkWriteEnd::close()
{
    // Sequentially consistent on both sides: a writer that counted itself in before the
    // exchange is waited for, and one that counts itself in after it reads -1.
    const int old = descriptor.exchange (-1);

    if (old < 0)
        return;

    while (writersInside.load() > 0)
        std::this_thread::yield();

    ::close (old);
}

PipeFrameWriter::Result LinkWriteEnd::writeWhole (juce::uint32 magicHeader, const void* payload, size_t numBytes) noexcept
{
    writersInside.fetch_add (1);
    const int fd = descriptor.load();
    const auto result = fd < 0 ? PipeFrameWriter::Result::noReader
                               : PipeFrameWriter::writeWhole (fd, magicHeader, payload, numBytes);
    writersInside.fetch_sub (1);
    return result;
}
