#pragma once

#include <juce_core/juce_core.h>

/** A new empty folder in the temporary folder, deleted with everything in it at scope end. */
class TemporaryFolder
{
public:
    TemporaryFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("quorvia-test", {}, false))
    {
        folder.createDirectory();
    }

    ~TemporaryFolder() { folder.deleteRecursively(); }

    const juce::File& getFile() const { return folder; }

    /** Writes `text` (as UTF-8, exactly) to the relative path, creating folders. */
    juce::File write (const juce::String& relativePath, const juce::String& text) const
    {
        auto file = folder.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
        return file;
    }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TemporaryFolder)
};
