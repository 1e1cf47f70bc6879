// Imports an arbitrary document as the only style file of a resource folder and asks the
// style registry what the UI asks it.

#include "FuzzSupport.h"

#include "Logic/Config/ConfigReader.h"
#include "Logic/Config/TextFile.h"
#include "Logic/Styles/StyleManager.h"
#include "Logic/Text/JsonText.h"

namespace
{
/** The resource folder, named by the configuration reader as a developer's config file does. */
juce::File getResourceFolder()
{
    static const auto folder = []
    {
        const auto resources = FuzzSupport::getScratchFolder().getChildFile ("Resources");
        resources.createDirectory();

        const auto config = FuzzSupport::getScratchFolder().getChildFile ("config.txt");
        config.replaceWithText ("LOCATION_OF_RESOURCE_FOLDER=" + resources.getFullPathName() + "\n", false, false, "\n");
        ConfigReader::deleteInstance();
        ConfigReader::getInstance()->parseFile (config.getFullPathName());
        return resources;
    }();

    return folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Never shut down: JUCE's own function-level statics, created after this one, would be
    // destroyed before it and its shutdown would reach them.
    static const auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
    static const auto document = getResourceFolder().getChildFile ("Styles.json");

    if (! FuzzSupport::writeFile (document, data, size))
        return 0;

    StyleManager styles;
    styles.ImportStyles();

    juce::ignoreUnused (styles.GetProperty ("Global", "PrimaryBackgroundColor"),
                        styles.GetProperty ("Global", "Width"),
                        styles.GetProperty ("Global", ""),
                        styles.GetPrimaryBackgroundColour());

    for (const auto* type : { "Button", "Text", "Input", "" })
        juce::ignoreUnused (styles.GetObjectByPropertyValue ("Component", "Type", type));

    for (const auto& view : styles.GetStyles ("View"))
        juce::ignoreUnused (view["View"]["Name"].toString(), StyleManager::FindProperty (view, "Type"));

    // A readable document is filed under each of its top-level keys, once: JSON objects keep
    // one member per name.
    juce::String text;
    const auto parsed = TextFile::read (document, text) == TextFile::Result::ok ? JsonText::parse (text) : juce::var();

    if (auto* root = parsed.getDynamicObject())
        for (const auto& section : root->getProperties())
            FuzzSupport::check (styles.GetStyles (section.name.toString()).size() == 1, "a section does not hold the document once");

    return 0;
}
