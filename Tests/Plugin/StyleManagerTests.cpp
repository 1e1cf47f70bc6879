/*
 * Checks StyleManager's two import modes and its lookups. With no ConfigReader instance,
 * ImportStyles files the built-in sheet and view and loads the built-in fonts. With a resource
 * folder configured, it reads every .json file under that folder, whatever the case of the
 * extension, and loads fonts only from its Fonts subfolder. Each document is filed under every
 * top-level key, and section keys compare exactly, while property names and values match ignoring
 * case. The configuration must be in place before a manager is built and imported, so the helpers
 * set or clear the singleton first.
 */
#include "Logic/Config/ConfigReader.h"
#include "Logic/Styles/StyleManager.h"
#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace style_manager_tests
{

namespace
{
class StyleManagerTest : public testing::Test
{
protected:
    // ConfigReader is a process-wide singleton; clearing it on both sides keeps a folder
    // configured by one test from steering the import of the next.
    void SetUp() override { ConfigReader::deleteInstance(); }
    void TearDown() override { ConfigReader::deleteInstance(); }

    /** A style manager that imported `folder` as the configured resource folder. */
    static std::unique_ptr<StyleManager> importFolder (const TemporaryFolder& folder)
    {
        // Cleared here as well as in SetUp because a test may call importFolder several times in a
        // loop, and each call must start from this folder alone.
        ConfigReader::deleteInstance();
        // The config file is removed when configFolder goes out of scope at return, after
        // parseFile and ImportStyles have both run.
        TemporaryFolder configFolder;
        const auto config = configFolder.write ("config.txt", "LOCATION_OF_RESOURCE_FOLDER=" + folder.getFile().getFullPathName() + "\n");
        ConfigReader::getInstance()->parseFile (config.getFullPathName());

        auto manager = std::make_unique<StyleManager>();
        manager->ImportStyles();
        return manager;
    }

    static std::unique_ptr<StyleManager> importEmbedded()
    {
        // With no configured resource folder, ImportStyles falls back to the built-in sheets and
        // fonts.
        ConfigReader::deleteInstance();
        auto manager = std::make_unique<StyleManager>();
        manager->ImportStyles();
        return manager;
    }

    static juce::MemoryBlock embeddedFont()
    {
        juce::MemoryBlock data;
        // Real font bytes, copied into temporary folders below so that folder mode has a font it
        // can load.
        juce::File (QUORVIA_TEST_FONTS_DIR).getChildFile ("AvenirMedium.otf").loadFileAsData (data);
        return data;
    }
};
} // namespace

TEST_F (StyleManagerTest, EmbeddedImportFilesTheSheetAndTheViewAndLoadsTheFonts)
{
    const auto styles = importEmbedded();

    // The built-in data yields exactly one document under View and one under Global.
    EXPECT_EQ (styles->GetStyles ("View").size(), 1u);
    EXPECT_EQ (styles->GetStyles ("Global").size(), 1u);
    EXPECT_TRUE (styles->GetStyles ("global").empty()) << "section keys compare exactly";

    // Property names match ignoring case, unlike section keys.
    EXPECT_EQ (styles->GetProperty ("Global", "primarybackgroundcolor").toString(), "#1D1734");
    EXPECT_EQ ((int) styles->GetProperty ("Global", "Width"), 805);
    EXPECT_TRUE (styles->GetProperty ("Global", "Global").isVoid()) << "an object is never a result";
    EXPECT_TRUE (styles->GetProperty ("Global", "Missing").isVoid());
    // An unknown section gives void; the lookup does not fail.
    EXPECT_TRUE (styles->GetProperty ("Nowhere", "Width").isVoid());
    EXPECT_EQ (styles->GetStyles ("View")[0]["View"]["Name"].toString(), "Main");

    // The primary colour takes alpha AA over the sheet's six hex digits, while the default
    // background is the same colour fully opaque.
    EXPECT_EQ (styles->GetPrimaryBackgroundColour().getARGB(), 0xAA1D1734u);
    EXPECT_EQ (styles->getDefaultBackgroundColour().getARGB(), 0xFF1D1734u);

    for (const auto* name : { "AvenirBook", "AvenirMedium", "AvenirRoman" })
        EXPECT_TRUE (styles->HasFont (name)) << name;

    EXPECT_EQ (styles->GetFont ("AvenirBook").getTypefaceName(), "TeX Gyre Adventor");
    EXPECT_EQ (styles->getDefaultFont().getHeight(), 16.0f);
    // GetFontHeight maps 23 to 21; the test pins this one value.
    EXPECT_EQ (styles->GetFontHeight (23), 21);

    // Text drawn without a named font uses the product's text font.
    const auto defaultTypeface = juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font());
    // The import replaces the default look-and-feel's typeface, so a plain juce::Font resolves to
    // the built-in text font; the ASSERT stops the test before a null pointer is dereferenced.
    ASSERT_NE (defaultTypeface, nullptr);
    EXPECT_EQ (defaultTypeface->getName(), "TeX Gyre Adventor");

    // A missing font is reported on stderr, captured here, and a default juce::Font is returned in
    // its place.
    testing::internal::CaptureStderr();
    const auto fallback = styles->GetFont ("NoSuchFont");
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("Font not found"), std::string::npos);
    EXPECT_EQ (fallback.getTypefaceName(), juce::Font().getTypefaceName());
}

TEST_F (StyleManagerTest, FolderModeReadsJsonFromEverySubfolderAndFontsOnlyFromFonts)
{
    TemporaryFolder folder;
    folder.write ("Styles/Global.json", R"({ "Global": { "PrimaryBackgroundColor": "#102030", "Width": 10 },
                                            "Other": { "OnlyHere": 5, "Width": 99 } })");
    // This file is read although it is nested two levels deep and has an upper-case extension; it
    // joins Numbered.json under Component, which gives two documents there.
    folder.write ("deep/er/Fancy.JSON", R"({ "Component": { "Type": "Fancy", "Radius": 3 } })");
    folder.write ("Numbered.json", R"({ "Component": { "Type": 5, "Radius": 4 } })");
    // Writing empty content creates the nested Fonts/sub folders; the next line then fills the
    // file with real font bytes, which shows that fonts are also found in subfolders of Fonts.
    folder.write ("Fonts/sub/Custom.otf", {});
    folder.getFile().getChildFile ("Fonts/sub/Custom.otf").replaceWithData (embeddedFont().getData(), embeddedFont().getSize());
    // A valid font outside Fonts, which must be ignored.
    folder.getFile().getChildFile ("Elsewhere.otf").replaceWithData (embeddedFont().getData(), embeddedFont().getSize());
    // Text that is not font data is not loaded as a font.
    folder.write ("Fonts/Broken.otf", "not a font");
    folder.write ("Icons/Add.svg", "<svg/>");

    const auto styles = importFolder (folder);

    EXPECT_EQ (styles->GetStyles ("Global").size(), 1u);
    EXPECT_EQ (styles->GetStyles ("Other").size(), 1u) << "a document is filed under each top-level key";
    EXPECT_EQ (styles->GetStyles ("Component").size(), 2u);
    EXPECT_TRUE (styles->GetStyles ("View").empty()) << "the embedded view is not read in folder mode";

    // Width resolves to 10 from Global, not to 99 from Other in the same document.
    EXPECT_EQ ((int) styles->GetProperty ("Global", "Width"), 10);
    EXPECT_EQ ((int) styles->GetProperty ("Global", "onlyhere"), 5) << "the whole document is searched";

    struct ObjectCase
    {
        const char* type;
        int radius; // 0: none found
    };

    // Matching ignores case in the property name and in the value ("fancy"), and the number 5
    // matches the text "5"; a radius of 0 marks a case with no match, where the test expects a
    // void result to read as 0.
    for (const auto& c : { ObjectCase { "Fancy", 3 }, ObjectCase { "fancy", 3 }, ObjectCase { "5", 4 }, ObjectCase { "Plain", 0 } })
    {
        SCOPED_TRACE (c.type);
        const auto found = styles->GetObjectByPropertyValue ("Component", "type", c.type);
        EXPECT_EQ (found.isVoid(), c.radius == 0);
        EXPECT_EQ ((int) found["Radius"], c.radius);
    }

    // Unlike the property name and value, the section key compares exactly.
    EXPECT_TRUE (styles->GetObjectByPropertyValue ("component", "Type", "Fancy").isVoid());

    EXPECT_TRUE (styles->HasFont ("Custom"));
    EXPECT_FALSE (styles->HasFont ("Elsewhere")) << "only the Fonts subfolder holds fonts";
    EXPECT_FALSE (styles->HasFont ("Broken"));
    EXPECT_FALSE (styles->HasFont ("AvenirBook")) << "embedded fonts are not loaded in folder mode";
}

TEST_F (StyleManagerTest, PrimaryBackgroundColourTakesAlphaAAUnlessTheSheetGivesOne)
{
    struct Case
    {
        const char* sheet;
        juce::uint32 argb;
    };

    // Six digits get alpha AA, with or without '#'; eight digits carry their own alpha, here 80.
    const Case cases[] = {
        { R"({ "Global": { "PrimaryBackgroundColor": "#1D1734" } })", 0xAA1D1734u },
        { R"({ "Global": { "PrimaryBackgroundColor": "1D1734" } })", 0xAA1D1734u },
        { R"({ "Global": { "PrimaryBackgroundColor": "801D1734" } })", 0x801D1734u },
        { R"({ "Global": { } })", 0x000000AAu },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sheet);
        TemporaryFolder folder;
        folder.write ("Global.json", c.sheet);
        // Each case gets its own folder and a fresh import, so one sheet never sees another's
        // colour.
        EXPECT_EQ (importFolder (folder)->GetPrimaryBackgroundColour().getARGB(), c.argb);
    }
}

TEST_F (StyleManagerTest, MalformedDocumentsNeverBreakTheImportOrTheLookUps)
{
    struct Case
    {
        const char* document;
        const char* section;  // filed under it, or null
        const char* property; // looked up in "Global"
        const char* expected; // its text, or null for void
    };

    const Case cases[] = {
        { "[1, 2]", nullptr, "a", nullptr },
        { "42", nullptr, "a", nullptr },
        { "\"text\"", nullptr, "a", nullptr },
        { "null", nullptr, "a", nullptr },
        { "{ \"Global\": ", nullptr, "a", nullptr },
        { "", nullptr, "a", nullptr },
        { "{ \"Global\": [ 1, { \"a\": 2 } ] }", "Global", "a", "2" },
        { "{ \"Global\": { \"a\": [ [ [ { \"b\": 1 } ] ] ], \"b\": 3 } }", "Global", "b", "1" },
        { "{ \"Global\": 7 }", "Global", "a", nullptr },
        { "{ \"Component\": 7, \"Global\": { \"Type\": \"x\" } }", "Component", "Type", "x" },
        { "{ \"Component\": [ { \"Type\": \"x\" } ] }", "Component", "a", nullptr },
        // JUCE's parser would overflow its 64-bit accumulator; 18 digits always fit.
        { "{ \"Global\": { \"a\": 12345678901234567890 } }", nullptr, "a", nullptr },
        { "{ \"Global\": { \"a\": 123456789012345678, \"b\": \"12345678901234567890\" } }", "Global", "a", "123456789012345678" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.document);
        TemporaryFolder folder;
        folder.write ("Doc.json", c.document);
        const auto styles = importFolder (folder);

        // Non-object and unparsable documents are filed nowhere, whereas an object whose key holds
        // a non-object value, such as Global: 7, is still filed under that key.
        if (c.section != nullptr)
        {
            EXPECT_EQ (styles->GetStyles (c.section).size(), 1u);
        }

        // Documents that are filed nowhere are looked up under Global, where the result must be
        // void.
        const auto value = styles->GetProperty (c.section != nullptr ? c.section : "Global", c.property);
        EXPECT_EQ (value.isVoid(), c.expected == nullptr);

        if (c.expected != nullptr)
        {
            // Values compare as text, so the number 2 reads as "2" and the 18-digit number prints
            // in full.
            EXPECT_EQ (value.toString(), juce::String (c.expected));
        }

        // Where Component is 7 and Global holds Type x, no object is found, because Component's
        // value is not an object, even though GetProperty finds x in the same document.
        EXPECT_TRUE (styles->GetObjectByPropertyValue ("Component", "Type", "x").isVoid());
        EXPECT_TRUE (styles->GetObjectByPropertyValue ("Global", "Type", "nothing").isVoid());
    }

    // Nesting deep enough to exhaust the stack of JUCE's recursive parser is refused first.
    {
        TemporaryFolder folder;
        // 100000 unclosed brackets; the depth check rejects the whole document and logs it, so
        // nothing is filed.
        folder.write ("Deep.json", "{ \"Global\": " + juce::String::repeatedString ("[", 100000));
        testing::internal::CaptureStderr();
        const auto styles = importFolder (folder);
        EXPECT_NE (testing::internal::GetCapturedStderr().find ("Style document skipped: nesting deeper than 64 levels"), std::string::npos);
        EXPECT_TRUE (styles->GetStyles ("Global").empty());
    }

    // Bytes that are not UTF-8 text are skipped whole, with a debug line.
    TemporaryFolder folder;
    // The two high bytes make the text invalid UTF-8; sizeof minus one leaves out the terminating
    // NUL.
    const char notText[] = "{ \"Global\": { \"a\": \"\xff\xbd\" } }";
    // replaceWithData writes the bytes as they are, with no text conversion on the way to the
    // file.
    folder.getFile().getChildFile ("Doc.json").replaceWithData (notText, sizeof (notText) - 1);
    testing::internal::CaptureStderr();
    const auto styles = importFolder (folder);
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("skipped: not readable UTF-8 text"), std::string::npos);
    // The whole document is dropped, not just the bad string, so Global is absent.
    EXPECT_TRUE (styles->GetStyles ("Global").empty());
}

} // namespace style_manager_tests
} // namespace
