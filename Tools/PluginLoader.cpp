/*
 * Wraps one JUCE plug-in format for one bundle. The constructor picks VST3 or LV2 hosting from the
 * format it is given. scan finds the plug-in types and keeps only the first description;
 * createInstance fails with a message until a scan has succeeded. VST3 bundles are scanned by
 * their path. LV2 bundles are scanned by the plug-in URI read from manifest.ttl, after the
 * bundle's parent folder has been added to the LV2 search paths.
 */
#include "PluginLoader.h"

namespace
{
/** The URI of the first subject the bundle's manifest declares "a lv2:Plugin"; LV2 hosts find
    plug-ins by URI, not by file. Reads the plain layout JUCE's LV2 helper writes. */
juce::String findPluginUriInManifest (const juce::File& manifest)
{
    // Remembers the latest subject; a line holding "a lv2:Plugin" at or after it returns it, so
    // "<uri>" followed by a line "a lv2:Plugin ;" yields "uri".
    juce::String subject;

    for (const auto& rawLine : juce::StringArray::fromLines (manifest.loadFileAsString()))
    {
        const auto line = rawLine.trim();

        // Only a line starting with '<' sets the subject, so "@prefix lv2: <...>" lines are passed
        // over.
        if (line.startsWithChar ('<') && line.containsChar ('>'))
            subject = line.fromFirstOccurrenceOf ("<", false, false).upToFirstOccurrenceOf (">", false, false);

        if (subject.isNotEmpty() && line.contains ("a lv2:Plugin"))
            return subject;
    }

    // Also reached when manifest.ttl is missing, since loadFileAsString then gives no lines.
    return {};
}
} // namespace

PluginLoader::PluginLoader (juce::File bundleToLoad, Format formatToUse)
    : bundle (std::move (bundleToLoad))
    , formatKind (formatToUse)
{
    if (formatKind == Format::lv2)
        format = std::make_unique<juce::LV2PluginFormat>();
    else
        format = std::make_unique<juce::VST3PluginFormat>();
}

PluginLoader::Format PluginLoader::formatForBundle (const juce::File& bundle)
{
    // Case-insensitive, so "X.LV2" is LV2 too.
    return bundle.getFileExtension().equalsIgnoreCase (".lv2") ? Format::lv2 : Format::vst3;
}

bool PluginLoader::parseFormat (const juce::String& word, Format& result)
{
    // Exact and case-sensitive: "VST3" or "Lv2" returns false and leaves result unchanged.
    if (word == "vst3" || word == "lv2")
    {
        result = word == "lv2" ? Format::lv2 : Format::vst3;
        return true;
    }

    return false;
}

juce::Result PluginLoader::scan()
{
    if (! bundle.exists())
        return juce::Result::fail ("bundle not found: " + bundle.getFullPathName());

    if (formatKind == Format::lv2)
        return scanLv2();

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return juce::Result::fail ("no VST3 plug-in found in " + bundle.getFullPathName());

    // A bundle can offer several types; only the first is kept and later instantiated.
    description = *types.getFirst();
    scanned = true;
    return juce::Result::ok();
}

juce::Result PluginLoader::scanLv2()
{
    const auto manifest = bundle.getChildFile ("manifest.ttl");
    const auto uri = findPluginUriInManifest (manifest);

    if (uri.isEmpty())
        return juce::Result::fail ("no LV2 plug-in declared in " + manifest.getFullPathName());

    // JUCE's LV2 world knows the default LV2 folders; the bundle's own folder is added to it.
    format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);

    juce::OwnedArray<juce::PluginDescription> types;
    format->findAllTypesForFile (types, uri);

    if (types.isEmpty())
        return juce::Result::fail ("the LV2 plug-in " + uri + " of " + bundle.getFullPathName() + " cannot be loaded");

    description = *types.getFirst();
    scanned = true;
    return juce::Result::ok();
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createInstance (double sampleRate, int blockSize, juce::String& error)
{
    if (! scanned)
    {
        error = "the bundle has not been scanned";
        return {};
    }

    auto instance = format->createInstanceFromDescription (description, sampleRate, blockSize, error);

    // JUCE can fail without a message; a fixed one keeps the caller's error from being empty.
    if (instance == nullptr && error.isEmpty())
        error = "createInstanceFromDescription failed";

    return instance;
}
