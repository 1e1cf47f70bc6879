#pragma once

#include <cstddef>

/**
    Checks font data before it reaches the platform's font engine. On Linux JUCE hands the
    data to FreeType and dereferences the face it gets back without checking, so a file that
    is not a font, or a font without a character map, would crash the host.
*/
class FontData
{
public:
    /** True when the platform can make a typeface from these bytes. */
    static bool canLoad (const void* data, size_t numBytes);

private:
    FontData() = delete;
};
