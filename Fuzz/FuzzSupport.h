#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

/**
    What the harnesses share: a check that ends the run the way a sanitizer report does, so
    libFuzzer keeps the input, and a scratch folder of this process that is deleted at exit.
*/
namespace FuzzSupport
{
/** Aborts with `what` when `condition` is false. */
inline void check (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

/** A folder of its own below the temporary folder, one per process; deleted at normal exit. */
inline const juce::File& getScratchFolder()
{
    struct Folder
    {
        Folder()
        {
            // The same name in every run (scripts/fuzz.sh gives each run a fresh TMPDIR): the
            // path shows up in log lines, and a name of varying length would change the code
            // paths a fixed run of inputs covers, and with them what it finds.
            file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("quorvia-fuzz")
                       .getNonexistentSibling();
            file.createDirectory();
        }

        ~Folder() { file.deleteRecursively(); }

        juce::File file;
    };

    static const Folder folder;
    return folder.file;
}

/** Writes the input over `file` in place. JUCE's replaceWithData goes through a temporary
    file with a random name of varying length, which would make a fixed run of inputs cover
    different paths each time. */
inline bool writeFile (const juce::File& file, const std::uint8_t* data, size_t size)
{
    std::FILE* out = std::fopen (file.getFullPathName().toRawUTF8(), "wb");

    if (out == nullptr)
        return false;

    const auto written = size == 0 || std::fwrite (data, 1, size, out) == size;
    return std::fclose (out) == 0 && written;
}

/** The input as text, decoded as the product decodes a file it loads (BOMs and UTF-8). The
    copy ends with a zero byte, as a loaded file's buffer or an embedded resource does, so a
    multi-byte sequence cut by the end stops there and is not read past the input. */
inline juce::String toText (const std::uint8_t* data, size_t size)
{
    const std::string copy (reinterpret_cast<const char*> (data), size);
    return juce::String::createStringFromData (copy.c_str(), (int) copy.size());
}
} // namespace FuzzSupport
