/*
 * Fills the two maps the UI reads later: JSON style documents, filed by top-level key, and fonts,
 * keyed by the hash of their name. ImportStyles() picks one source. It reads the resource folder
 * when the configuration names an existing one, and the embedded resources otherwise. Either way,
 * each text goes through JsonText before it is filed, and each font is checked by FontData before
 * the font engine sees it. SetDefaultStyles() runs last because it reads the "Global" section and
 * a registered font. Every lookup walks the documents in import order and returns the first match.
 */
#include "Logic/Styles/StyleManager.h"

#include "Logic/Config/ConfigReader.h"
#include "Logic/Config/EmbeddedResources.h"
#include "Logic/Config/TextFile.h"
#include "Logic/Text/JsonText.h"

#include "Platform/FontData.h"

namespace
{
// Walks every file below `folder`, descending into subfolders. `extension` must include the dot,
// because getFileExtension() returns ".json", not "json". Case is ignored, so "Icons.OTF" also
// matches ".otf".
template <typename Visit>
void forEachFileBelow (const juce::File& folder, const juce::String& extension, Visit&& visit)
{
    // Symbolic links that lead back up the tree would otherwise make the walk endless.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
    {
        const auto file = entry.getFile();

        if (file.getFileExtension().equalsIgnoreCase (extension))
            visit (file);
    }
}
} // namespace

//==============================================================================
juce::String StyleManager::getResourceFolder()
{
    // A relative setting such as "Resources" yields an empty string, which sends ImportStyles() to
    // the embedded resources.
    const auto folder = ConfigReader::getInstance()->getValue ("LOCATION_OF_RESOURCE_FOLDER");

    // Only an absolute path names a folder: anything else would depend on the host's
    // working folder.
    return juce::File::isAbsolutePath (folder) ? folder : juce::String();
}

void StyleManager::ImportStyles()
{
    const auto folder = getResourceFolder();

    if (folder.isNotEmpty() && juce::File (folder).exists())
    {
        ImportStylesByFile();
    }
    else
    {
        // Each embedded resource is decoded with its explicit size, so the data need not end in a
        // null byte.
        juce::StringArray texts;
        EmbeddedResources::forEach ("json", [&] (const juce::String&, const char* data, int size)
                                    { texts.add (juce::String::fromUTF8 (data, size)); });

        for (const auto& text : texts)
            RegisterDocument (text);

        // Only this branch loads embedded fonts; the folder branch loads its fonts inside
        // ImportStylesByFile().
        ImportFonts();
    }

    // Runs after documents and fonts, since it needs the "Global" colour and the default
    // typeface's font.
    SetDefaultStyles();
}

void StyleManager::ImportStylesByFile()
{
    const auto folder = getResourceFolder();

    // Returning here also skips the folder's fonts and the default typeface.
    if (folder.isEmpty() || ! juce::File (folder).isDirectory())
        return;

    // Documents are filed in the order the walk yields them, and that order decides which document
    // answers a lookup first.
    juce::Array<juce::File> documents;
    forEachFileBelow (juce::File (folder), ".json", [&] (const juce::File& file)
                      { documents.add (file); });

    for (const auto& file : documents)
    {
        juce::String text;

        if (TextFile::read (file, text) == TextFile::Result::ok)
            RegisterDocument (text);
        else
            juce::Logger::outputDebugString ("Style document " + file.getFullPathName() + " skipped: not readable UTF-8 text");
    }

    ImportFontsByFile();
}

void StyleManager::ImportFontsByFile()
{
    const auto folder = getResourceFolder();

    if (folder.isNotEmpty())
    {
        // A file "Fonts/AvenirBook.otf" registers the name "AvenirBook", which is the name
        // SetDefaultTypeface() looks for. Only .otf files are taken.
        const juce::File fontFolder (folder + "/Fonts/");

        if (fontFolder.isDirectory())
        {
            forEachFileBelow (fontFolder, ".otf", [this] (const juce::File& file)
                              {
                                  juce::MemoryBlock data;

                                  if (file.loadFileAsData (data))
                                      RegisterFont (file.getFileNameWithoutExtension(), data.getData(), data.getSize()); });
        }
    }

    SetDefaultTypeface();
}

void StyleManager::ImportFonts()
{
    // The resource key becomes the font's name.
    EmbeddedResources::forEach ("otf", [this] (const juce::String& key, const char* data, int size)
                                { RegisterFont (key, data, (size_t) size); });

    SetDefaultTypeface();
}

void StyleManager::RegisterDocument (const juce::String& text)
{
    juce::String problem;
    // A void result means JsonText refused the text or it was not JSON; `problem` then holds the
    // reason.
    const auto document = JsonText::parse (text, &problem);

    if (document.isVoid())
    {
        juce::Logger::outputDebugString ("Style document skipped: " + problem);
        return;
    }

    auto* root = document.getDynamicObject();

    if (root == nullptr)
    {
        juce::Logger::outputDebugString ("Style document skipped: its root is not a JSON object");
        return;
    }

    // A document with the keys "Global" and "View" is filed under both. Documents sharing a key
    // are kept in import order.
    for (const auto& property : root->getProperties())
        styleDocuments[property.name.toString()].push_back (document);
}

// Keyed by the name's hash, so registering the same name twice keeps the later font.
void StyleManager::RegisterFont (const juce::String& name, const void* data, size_t numBytes)
{
    if (! FontData::canLoad (data, numBytes))
    {
        juce::Logger::outputDebugString ("Font " + name + " skipped: not a usable font file");
        return;
    }

    // The font engine keeps its own copy of the data.
    if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, numBytes))
        fonts[name.hash()] = juce::Font (typeface);
    else
        juce::Logger::outputDebugString ("Font " + name + " could not be loaded");
}

// Does nothing when no font of that name was registered.
void StyleManager::SetDefaultTypeface()
{
    // Widgets that never ask for a font by name (menus, pop-ups) use the product's text font.
    const auto found = fonts.find (juce::String (defaultTypefaceName).hash());

    if (found != fonts.end())
        juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (found->second.getTypefacePtr());
}

void StyleManager::SetDefaultStyles()
{
    // The opaque alpha replaces the 0xAA that GetPrimaryBackgroundColour() adds.
    defaultBackgroundColour = GetPrimaryBackgroundColour().withAlpha (1.0f);
    // GetFont() asserts in debug builds when the font is missing.
    defaultFont = GetFont (defaultTypefaceName).withHeight (16.0f);
}

//==============================================================================
std::vector<juce::var> StyleManager::GetStyles (const juce::String& section) const
{
    // Exact, case-sensitive match on the top-level key, unlike the property names compared below.
    const auto found = styleDocuments.find (section);
    return found != styleDocuments.end() ? found->second : std::vector<juce::var>();
}

juce::var StyleManager::GetProperty (const juce::String& section, const juce::String& property) const
{
    const auto found = styleDocuments.find (section);

    if (found == styleDocuments.end())
        return {};

    // The first document, in import order, with a matching leaf wins.
    for (const auto& document : found->second)
    {
        auto result = FindProperty (document, property);

        if (! result.isVoid())
            return result;
    }

    return {};
}

// A member named `property` whose value is an object or array is searched, not returned. Given
// {"Font":{"Size":12}} and "font", it returns void. A JSON null parses to a void var, so a null
// leaf counts as absent and the search goes on.
juce::var StyleManager::FindProperty (const juce::var& object, const juce::String& property)
{
    if (const auto* array = object.getArray())
    {
        for (const auto& element : *array)
        {
            auto result = FindProperty (element, property);

            if (! result.isVoid())
                return result;
        }

        return {};
    }

    auto* dynamicObject = object.getDynamicObject();

    if (dynamicObject == nullptr)
        return {};

    for (const auto& member : dynamicObject->getProperties())
    {
        // Nested values are searched in member order before later siblings.
        if (member.value.isObject() || member.value.isArray())
        {
            auto result = FindProperty (member.value, property);

            if (! result.isVoid())
                return result;
        }
        else if (member.name.toString().equalsIgnoreCase (property))
        {
            return member.value;
        }
    }

    return {};
}

juce::var StyleManager::GetObjectByPropertyValue (const juce::String& section,
                                                  const juce::String& property,
                                                  const juce::String& value) const
{
    const auto found = styleDocuments.find (section);

    if (found == styleDocuments.end())
        return {};

    // Only the direct members of each document's top-level `section` object are compared; deeper
    // members are not searched.
    for (const auto& document : found->second)
    {
        auto* root = document.getDynamicObject();

        if (root == nullptr)
            continue;

        for (const auto& top : root->getProperties())
        {
            // Case is ignored here, but the map lookup above matched the key exactly.
            if (! top.name.toString().equalsIgnoreCase (section))
                continue;

            auto* sectionObject = top.value.getDynamicObject();

            if (sectionObject == nullptr)
                continue;

            // Values are compared as text, so the number 1 matches "1". The whole section object
            // is returned, not the member.
            for (const auto& member : sectionObject->getProperties())
                if (member.name.toString().equalsIgnoreCase (property) && member.value.toString().equalsIgnoreCase (value))
                    return top.value;
        }
    }

    return {};
}

juce::Font StyleManager::GetFont (const juce::String& name) const
{
    const auto found = fonts.find (name.hash());

    if (found != fonts.end())
        return found->second;

    // A missing name stops a debug build here; call HasFont() first when absence is expected.
    jassertfalse;
    juce::Logger::outputDebugString ("Font not found");
    return {};
}

bool StyleManager::HasFont (const juce::String& name) const
{
    // A plain check with no assertion, unlike GetFont().
    return fonts.count (name.hash()) != 0;
}

juce::Colour StyleManager::GetPrimaryBackgroundColour() const
{
    // Colour::fromString() reads hexadecimal as ARGB, so "1E1E1E" becomes 0xAA1E1E1E.
    return juce::Colour::fromString ("AA" + GetProperty ("Global", "PrimaryBackgroundColor").toString());
}
