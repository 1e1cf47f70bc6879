/*
 * Checks the resources compiled into the binary. It confirms that the generated table holds the
 * expected files in a fixed order, byte for byte equal to their source files and zero-terminated.
 * It also checks that lookup matches exact names only, that each SVG entry parses into a composite
 * drawable with an outline, and that the fonts load and draw a glyph. Finally it confirms that the
 * two JSON layouts keep their member names in order. The helpers in the inner anonymous namespace
 * turn a file name into its table name or source path and pull text or member lists out of a
 * resource; the tests only read the table.
 */
#include <BinaryData.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace resource_tests
{

namespace
{
// The table's order is the order the style manager and the icon registry walk.
const char* const expectedFiles[] = {
    "config.txt", "config_template.txt", "AvenirBook.otf", "AvenirMedium.otf", "AvenirRoman.otf",
    "QV App Icon128x18.png", "QV App Icon256x256.png", "Mac Installer dark.png", "Mac Installer light.png",
    "terms.txt", "MainView.json", "GlobalStyle.json", "Add.svg", "ArrowDown.svg", "ArrowUp.svg", "Kelm.svg",
    "QuorviaLogo.svg", "QuorviaLogoText.svg", "Camera.svg", "Chat.svg", "Check.svg", "CheckCircle.svg",
    "Community.svg", "Tarvish.svg", "Cursor.svg", "CursorHand.svg", "Glass.svg", "Help.svg", "Hub.svg",
    "InfoIcon.svg", "Lock.svg", "LogoShield.svg", "Loop.svg", "Menu.svg", "Metronome.svg", "MyStudio.svg",
    "Notification.svg", "Option.svg", "Pause.svg", "Play.svg", "Projects.svg", "Record.svg", "Redo.svg",
    "Rename.svg", "SampleLibrary.svg", "Settings.svg", "Stop.svg", "Studio.svg", "Support.svg", "Undo.svg",
    "Unlock.svg", "X.svg"
};

// Builds the table name a file is expected to get: each character that is not a letter or digit
// becomes one underscore, so "Mac Installer dark.png" gives "Mac_Installer_dark_png" and the
// length stays the same.
juce::String resourceNameOf (const juce::String& fileName)
{
    juce::String name;

    for (auto c : fileName)
        name += juce::CharacterFunctions::isLetterOrDigit (c) ? juce::String::charToString (c) : juce::String ("_");

    return name;
}

juce::File sourceFileOf (const juce::String& fileName)
{
    // The search below is recursive, so a resource may sit in any subfolder; the first file of
    // that name the iterator yields is used.
    const auto resources = juce::File (QUORVIA_TEST_SOURCE_DIR).getChildFile ("Source/Resources");

    // Fonts are read from a folder of their own rather than from the resource tree.
    if (fileName.endsWith (".otf"))
        return juce::File (QUORVIA_TEST_FONTS_DIR).getChildFile (fileName);

    for (const auto& entry : juce::RangedDirectoryIterator (resources, true, fileName, juce::File::findFiles))
        return entry.getFile();

    // An empty File when nothing matches, so loadFileAsData fails in the caller instead of
    // comparing against nothing.
    return {};
}

// Returns the resource decoded as UTF-8, or an empty string for an unknown name, so the parse that
// follows fails.
juce::String textOf (const char* resourceName)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource (resourceName, size);
    return data != nullptr ? juce::String::fromUTF8 (data, size) : juce::String();
}

// Lists the property names of a JSON object in the order they are stored, so the tests compare
// order as well as content; a var that is not an object gives an empty list.
juce::StringArray memberNames (const juce::var& object)
{
    juce::StringArray names;

    if (auto* o = object.getDynamicObject())
        for (const auto& member : o->getProperties())
            names.add (member.name.toString());

    return names;
}
} // namespace

TEST (EmbeddedResources, TableListsEveryFileInOrderUnchangedAndZeroTerminated)
{
    // Asserted first, so the loop can't index past the 52 names of expectedFiles.
    ASSERT_EQ (BinaryData::namedResourceListSize, 52);

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String fileName (expectedFiles[i]);
        SCOPED_TRACE (fileName.toStdString());

        // Entry i must be the i-th name of expectedFiles, which pins the order as well as the set.
        EXPECT_EQ (juce::String (BinaryData::originalFilenames[i]), fileName);
        EXPECT_EQ (juce::String (BinaryData::namedResourceList[i]), resourceNameOf (fileName));

        // Starts at -1, so a lookup that leaves size untouched shows up as a size mismatch below.
        int size = -1;
        const auto* data = BinaryData::getNamedResource (BinaryData::namedResourceList[i], size);
        ASSERT_NE (data, nullptr);

        juce::MemoryBlock onDisk;
        // Compares with the file in the source tree, so a resource out of step with its source
        // fails here.
        ASSERT_TRUE (sourceFileOf (fileName).loadFileAsData (onDisk));
        EXPECT_EQ ((size_t) size, onDisk.getSize());
        EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0);
        // Reads one byte past the block: the generated data must end with a zero, so text
        // resources can also be read as C strings.
        EXPECT_EQ (data[size], 0) << "the block must be followed by a zero byte";
    }
}

TEST (EmbeddedResources, LookUpIsByExactNameOnly)
{
    struct Case
    {
        const char* name;
        bool found;
    };

    // Only the exact generated name matches; a different case, the original name with its dot, a
    // trailing space, the empty string and a null pointer all miss.
    const Case cases[] = {
        { "MainView_json", true },
        { "Mac_Installer_dark_png", true },
        { "config_template_txt", true },
        { "mainview_json", false },
        { "MainView.json", false },
        { "MainView_json ", false },
        { "", false },
        { nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name == nullptr ? "null" : c.name);
        int size = -1;
        const auto* data = BinaryData::getNamedResource (c.name, size);
        EXPECT_EQ (data != nullptr, c.found);

        // A miss must also set size to 0, replacing the -1 set above.
        EXPECT_EQ (size > 0, c.found);
        EXPECT_GE (size, 0);
    }
}

TEST (EmbeddedResources, OriginalFileNameAnswersOnlyForTheListsOwnPointers)
{
    // Index 10 is MainView.json in the table order.
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename (BinaryData::namedResourceList[10]), "MainView.json");

    // Same text as the table entry but a different array: the lookup answers only for the list's
    // own pointers, so a copy of the name gets nullptr.
    char sameText[] = "MainView_json";
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (sameText), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (EmbeddedResources, EveryIconIsACompositeDrawingWithAnOutline)
{
    int icons = 0;

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String name (BinaryData::namedResourceList[i]);

        // Icons are chosen by the generated suffix, so a file whose extension changes drops out of
        // this loop and the count below catches it.
        if (! name.endsWith ("_svg"))
            continue;

        SCOPED_TRACE (name.toStdString());
        ++icons;

        const auto svg = juce::parseXML (textOf (BinaryData::namedResourceList[i]));
        ASSERT_NE (svg, nullptr);

        const auto drawable = juce::Drawable::createFromSVG (*svg);
        ASSERT_NE (drawable, nullptr);
        // Each icon must parse into a composite drawable with a non-empty outline, so a file with
        // no drawn shapes fails.
        ASSERT_NE (dynamic_cast<juce::DrawableComposite*> (drawable.get()), nullptr);
        EXPECT_FALSE (drawable->getOutlineAsPath().isEmpty());
    }

    // 40 of the 52 entries are SVG files.
    EXPECT_EQ (icons, 40);
}

TEST (EmbeddedResources, FontsArePostScriptOpenTypeWithTheGlyphsOfTheUI)
{
    for (const auto* name : { "AvenirBook_otf", "AvenirMedium_otf", "AvenirRoman_otf" })
    {
        SCOPED_TRACE (name);
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        // More than four bytes, so the tag read below stays inside the block.
        ASSERT_GT (size, 4);
        // An OpenType file with PostScript outlines starts with the tag "OTTO".
        EXPECT_EQ (juce::String (data, 4), "OTTO");

        auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);
        ASSERT_NE (typeface, nullptr);

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        // One glyph for "Q" with a non-empty outline shows that the font both maps the character
        // and can draw it.
        typeface->getGlyphPositions ("Q", glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1);

        juce::Path glyph;
        typeface->getOutlineForGlyph (glyphs[0], glyph);
        EXPECT_FALSE (glyph.isEmpty());
    }
}

TEST (EmbeddedResources, ViewAndStyleSheetHoldTheirMembersInOrder)
{
    const auto view = juce::JSON::fromString (textOf ("MainView_json"));
    // The view file has one top-level member, View.
    EXPECT_EQ (memberNames (view), juce::StringArray ("View"));

    const auto viewObject = view["View"];
    EXPECT_EQ (memberNames (viewObject), juce::StringArray ("Name", "Type", "Width", "Height", "BackgroundColor", "Component"));

    const auto* components = viewObject["Component"].getArray();
    ASSERT_NE (components, nullptr);
    // Seven components, each checked below for its exact member order; a key moved, added or
    // removed fails the comparison.
    ASSERT_EQ (components->size(), 7);

    const juce::StringArray expected[] = {
        { "Type", "File", "X", "Y", "Width", "Height", "Gradient" },
        { "Type", "File", "X", "Y", "Width", "Height", "Color" },
        { "Type", "File", "X", "Y", "Width", "Height", "Color" },
        { "Type", "File", "X", "Y", "Width", "Height", "Color" },
        { "Type", "Name", "Text", "Color", "Font-Height", "X", "Y", "Width", "Height" },
        { "Type", "Name", "Text", "Color", "Justification", "Font-Height", "X", "Y", "Width", "Height" },
        { "Type", "Name", "Text", "Color", "Justification", "Opacity", "X", "Y", "Width", "Height" },
    };

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (memberNames ((*components)[i]), expected[i]) << "component " << i + 1;

    // The last component's text ends with the literal placeholder, and the one before it holds
    // three lines split by newlines.
    EXPECT_TRUE ((*components)[6]["Text"].toString().endsWith ("Version <version>"));
    EXPECT_EQ ((*components)[5]["Text"].toString(), "This window can be closed.\nThe magic happens in the\nstandalone app.");

    const auto style = juce::JSON::fromString (textOf ("GlobalStyle_json"));
    EXPECT_EQ (memberNames (style), juce::StringArray ("Global"));
    // fromTokens splits at the spaces; false gives quote characters no special meaning.
    EXPECT_EQ (memberNames (style["Global"]),
               juce::StringArray::fromTokens ("Width Height ButtontBorderRadius InputBackgroundColor InputBackgroundOpacity "
                                              "InputBorderColor InputBorderOpacity InputBorderRadius PrimaryBackgroundColor "
                                              "SecondaryBackgroundColor PrimaryTextColor PrimaryButtonFontColor "
                                              "PrimaryButtonDisabledFontColor PrimaryButtonDisabledFontOpacity PrimaryButtonColor "
                                              "PrimaryOutlineColor PrimaryBorderOpacity TextErrorColor TextErrorBorderRadius "
                                              "TextErrorBorderOpacity TextErrorBackgroundOpacity TextErrorFontHeight TextErrorIcon "
                                              "TextErrorIconWidth TextErrorIconHeight",
                                              false));
}

} // namespace resource_tests
} // namespace
