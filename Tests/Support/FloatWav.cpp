/*
 * Reads a RIFF WAVE file chunk by chunk. It takes the format, channel count, sample rate and bit
 * depth from the fmt chunk. It copies a data chunk only when that chunk follows a fmt chunk
 * describing 32-bit IEEE float stereo. Any other file comes back with isValid false.
 */
#include "FloatWav.h"

FloatWav FloatWav::read (const juce::File& file)
{
    FloatWav wav;
    juce::MemoryBlock bytes;

    // Twelve bytes is the RIFF header: "RIFF", a size and "WAVE".
    if (! file.loadFileAsData (bytes) || bytes.getSize() < 12)
        return wav;

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();

    if (std::memcmp (data, "RIFF", 4) != 0 || std::memcmp (data + 8, "WAVE", 4) != 0)
        return wav;

    int channels = 0, bits = 0, format = 0;

    for (size_t offset = 12; offset + 8 <= size;)
    {
        const auto chunkSize = (size_t) juce::ByteOrder::littleEndianInt (data + offset + 4);
        const char* body = data + offset + 8;
        // Clamping to the bytes that remain keeps a truncated or lying chunk size from reading
        // past the buffer.
        const auto available = juce::jmin (chunkSize, size - offset - 8);

        // The 16 bytes cover the format tag, channels, rate, byte rate, block align and bits, with
        // bits at offset 14.
        if (std::memcmp (data + offset, "fmt ", 4) == 0 && available >= 16)
        {
            format = juce::ByteOrder::littleEndianShort (body);
            channels = juce::ByteOrder::littleEndianShort (body + 2);
            wav.sampleRate = (double) juce::ByteOrder::littleEndianInt (body + 4);
            bits = juce::ByteOrder::littleEndianShort (body + 14);

            // WAVE_FORMAT_EXTENSIBLE keeps the real format in its sub-format GUID.
            if (format == 0xfffe && available >= 26)
                format = juce::ByteOrder::littleEndianShort (body + 24);
        }
        else if (std::memcmp (data + offset, "data", 4) == 0 && format == 3 && bits == 32 && channels == 2)
        {
            // Each stereo frame is two 4-byte floats, so 80 bytes give 10 frames and a trailing
            // partial frame is ignored.
            const auto frames = available / 8;
            wav.left.resize (frames);
            wav.right.resize (frames);

            for (size_t i = 0; i < frames; ++i)
            {
                // memcpy avoids unaligned float reads; left and right alternate within each 8-byte
                // frame.
                std::memcpy (&wav.left[i], body + i * 8, 4);
                std::memcpy (&wav.right[i], body + i * 8 + 4, 4);
            }

            wav.isValid = true;
        }

        // Chunks are padded to an even length, so a 5-byte chunk moves the offset on by 8 + 5 + 1
        // = 14.
        offset += 8 + chunkSize + (chunkSize & 1);
    }

    return wav;
}
