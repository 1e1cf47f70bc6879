#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

/**
    The registry of JSON documents and fonts that the declarative UI reads.

    At start-up it reads every JSON document of the style sources (the embedded resources,
    or the resource folder named by the developer configuration) and files each document
    under each of its top-level keys ("Global", "Component", "View", ...). Fonts are kept by
    the hash of their name. Filled once by ImportStyles() and only read afterwards, on the
    message thread.
*/
class StyleManager
{
public:
    StyleManager() = default;
    ~StyleManager() = default;

    /** The whole import: documents, fonts and defaults, from the resource folder when the
        configuration names an existing one, otherwise from the embedded resources. */
    void ImportStyles();

    /** Documents and then fonts from the resource folder. */
    void ImportStylesByFile();

    /** Fonts from the .otf files below the resource folder's "Fonts" subfolder. */
    void ImportFontsByFile();

    /** Fonts from the embedded resources. */
    void ImportFonts();

    /** The documents filed under `section` (compared exactly), first imported first. */
    std::vector<juce::var> GetStyles (const juce::String& section) const;

    /** The first leaf value named `property` (ignoring case) in the documents filed under
        `section`; void when there is none. The whole document is searched. */
    juce::var GetProperty (const juce::String& section, const juce::String& property) const;

    /** Depth-first search of `object` for a leaf named `property`, ignoring case. Objects and
        arrays are searched, never returned. */
    static juce::var FindProperty (const juce::var& object, const juce::String& property);

    /** The first top-level `section` object (of a document filed under `section`) that has
        a member `property` whose text equals `value`, both ignoring case; void when none. */
    juce::var GetObjectByPropertyValue (const juce::String& section,
                                        const juce::String& property,
                                        const juce::String& value) const;

    /** A copy of the font registered under `name`, or a default font ("Font not found"). */
    juce::Font GetFont (const juce::String& name) const;

    bool HasFont (const juce::String& name) const;

    int GetFontHeight (int height) const { return height - 2; }

    /** The sheet's "PrimaryBackgroundColor" with alpha 0xAA unless it carries its own. */
    juce::Colour GetPrimaryBackgroundColour() const;

    /** Works out the default background and text font from the sheet. */
    void SetDefaultStyles();

    /** The primary background made opaque, as worked out by SetDefaultStyles(). */
    juce::Colour getDefaultBackgroundColour() const { return defaultBackgroundColour; }

    /** "AvenirBook" at 16 px, as worked out by SetDefaultStyles(). */
    juce::Font getDefaultFont() const { return defaultFont; }

    /** The name of the font that becomes the default sans-serif typeface of the UI. */
    static constexpr const char* defaultTypefaceName = "AvenirBook";

private:
    static juce::String getResourceFolder();
    void RegisterDocument (const juce::String& text);
    void RegisterFont (const juce::String& name, const void* data, size_t numBytes);
    void SetDefaultTypeface();

    std::map<juce::String, std::vector<juce::var>> styleDocuments;
    std::map<size_t, juce::Font> fonts;

    juce::Colour defaultBackgroundColour;
    juce::Font defaultFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleManager)
};
