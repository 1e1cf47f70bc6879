/*
 * Tests how the component manager turns JSON descriptions into UI. It covers colour and gradient
 * parsing, placement relative to named components with clamped coordinates, number conversion,
 * type dispatch, icon registration, the Text and SVG creators, and the common attributes read for
 * every type, including style templates. Most tests open a UiContext, build into a TestView, and
 * read back the component, its bounds or the attributes struct. TemplateFolder writes a resource
 * folder holding a style sheet, templates, icons and fonts. A UiContext opened on that folder uses
 * it instead of the embedded resources, as the icon test shows when the embedded icons vanish.
 */
#include "Logic/Context/QvRepo.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Support/TemporaryFolder.h"
#include "Support/UiContext.h"

#include <gtest/gtest.h>

#include <limits>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace component_factory_tests
{

namespace
{
/** A resource folder with a small style sheet, component templates, two icons and the fonts. */
class TemplateFolder
{
public:
    // Self, Ping and Pong refer to themselves or to each other through Style, for the recursion
    // test; Card supplies Width, Anchor-Bottom, Group and the unknown key Radius so that merging
    // can be observed.
    TemplateFolder()
    {
        // The style sheet property names, ButtontBorderRadius included, are matched exactly as
        // written by the tests that look them up.
        folder.write ("Global.json", R"({ "Global": { "PrimaryTextColor": "#FFFFFF", "PrimaryBackgroundColor": "#1D1734",
                                         "InputBackgroundOpacity": 0.046, "ButtontBorderRadius": 25 } })");
        folder.write ("Templates/Card.json", R"({ "Component": { "Type": "Card", "Name": "Base", "Color": "#112233",
                                                  "Width": 100, "Anchor-Bottom": true, "Group": "cards", "Radius": "7" } })");
        folder.write ("Templates/Caption.json", R"({ "Component": { "Type": "Caption", "Text": "Hi <version>", "Color": "#FFFFFF" } })");
        folder.write ("Templates/Self.json", R"({ "Component": { "Type": "Self", "Style": "Self", "Name": "Me" } })");
        folder.write ("Templates/Ping.json", R"({ "Component": { "Type": "Ping", "Style": "Pong", "Color": "#010101" } })");
        folder.write ("Templates/Pong.json", R"({ "Component": { "Type": "Pong", "Style": "Ping", "Hint": "pong" } })");

        folder.getFile().getChildFile ("Icons").createDirectory();
        folder.getFile().getChildFile ("Fonts").createDirectory();

        // Two real icons are copied from the source tree, and Broken.svg holds text that is no
        // drawing, so the folder has loadable and unloadable icons.
        const auto icons = juce::File (QUORVIA_TEST_SOURCE_DIR).getChildFile ("Source/Resources/Icons");
        icons.getChildFile ("Check.svg").copyFileTo (folder.getFile().getChildFile ("Icons/Check.svg"));
        icons.getChildFile ("CheckCircle.svg").copyFileTo (folder.getFile().getChildFile ("Icons/CheckCircle.svg"));
        folder.write ("Icons/Broken.svg", "not a drawing at all");

        // Both fonts are copied, so a context opened on this folder has them as well.
        for (const auto* font : { "AvenirBook.otf", "AvenirMedium.otf" })
            juce::File (QUORVIA_TEST_FONTS_DIR).getChildFile (font).copyFileTo (folder.getFile().getChildFile ("Fonts").getChildFile (font));
    }

    // Every test declares its TemplateFolder before its UiContext, so the context is destroyed
    // first.
    TemporaryFolder folder;
};

// Null when the component is not a Label, so an ASSERT_NE on the result also checks the type.
juce::Label* asLabel (juce::Component* component)
{
    return dynamic_cast<juce::Label*> (component);
}
} // namespace

TEST (ComponentFactory, ParsesColoursLiterallyOrThroughTheStyleSheet)
{
    UiContext context;
    auto& factory = *QvRepo::componentManager;

    struct Case
    {
        const char* text;
        juce::uint32 argb;
    };

    // Six hex digits, with or without '#', give an opaque colour and eight digits carry alpha; any
    // other text is looked up in the style sheet, ignoring case. The last three cases pin what
    // ParseColour returns for empty, three-digit and unknown text.
    const Case cases[] = {
        { "FF8A28", 0xFFFF8A28 },
        { "#FF8A28", 0xFFFF8A28 },
        { "#80FFFFFF", 0x80FFFFFF },
        { "PrimaryBackgroundColor", 0xFF1D1734 },
        { "primarytextcolor", 0xFFFFFFFF }, // property names ignore case
        { "", 0x000000FF },
        { "#FFF", 0x000FFFFF },
        { "red", 0x0000FFED },
    };

    for (const auto& c : cases)
        EXPECT_EQ (factory.ParseColour (c.text).getARGB(), c.argb) << c.text;

    // Gradient stops: no look-up, a missing position is 0 and a missing colour transparent.
    const auto gradient = ComponentManager::ParseGradient (parseObject (R"({ "Color": [ { "Color": "#2DA6F4" },
                                                                                       { "Color": "FF8A28", "Percentage": 0.25 }, { "Percentage": 1 } ] })"));
    // Three stops go in and three come out: the stop with no colour is kept, not dropped.
    ASSERT_EQ (gradient.getNumColours(), 3);
    EXPECT_EQ (gradient.getColour (0).getARGB(), 0xFF2DA6F4u);
    EXPECT_EQ (gradient.getColourPosition (0), 0.0);
    EXPECT_EQ (gradient.getColour (1).getARGB(), 0xFFFF8A28u);
    EXPECT_EQ (gradient.getColourPosition (1), 0.25);
    EXPECT_EQ (gradient.getColour (2).getARGB(), 0x00000000u);
}

TEST (ComponentFactory, PlacesComponentsRelativeToOthersAndRoundsHalfToEven)
{
    UiContext context;
    auto& factory = *QvRepo::componentManager;
    TestView view, emptyView;
    // Status spans x 10 to 60, so "Status.0" resolves to its right edge, 60; with no such
    // component in the view, or no view at all, X falls back to 0.
    QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (R"({ "Type": "Text", "Name": "Status", "X": 10, "Y": 0, "Width": 50, "Height": 20 })"));

    struct Case
    {
        const char* description;
        ViewComponent* view;
        juce::Rectangle<int> expected;
    };

    // Rounding is half to even: 12.5 gives 12, 13.5 gives 14, 0.5 gives 0 and 1.5 gives 2. Numeric
    // text is read as a number, keys ignore case, unreadable values become 0, and a repeated key
    // takes its last value.
    const Case cases[] = {
        { R"({ "X": 40, "Y": 5, "Width": 30, "Height": 10 })", &view, { 40, 5, 30, 10 } },
        { R"({ "X": "Status.0", "Y": 1 })", &view, { 60, 1, 0, 0 } },
        { R"({ "X": "Status.0", "Y": 1 })", &emptyView, { 0, 1, 0, 0 } },
        { R"({ "X": "Status.0" })", nullptr, { 0, 0, 0, 0 } },
        { R"({ "X": 12.5, "Y": 13.5, "Width": 0.5, "Height": 1.5 })", &view, { 12, 14, 0, 2 } },
        { R"({ "X": "12.5" })", &view, { 12, 0, 0, 0 } },
        { R"({ "x": 3, "WIDTH": "7", "Height": "tall" })", &view, { 3, 0, 7, 0 } },
        { R"({ "Y": 1, "Y": 2 })", &view, { 0, 2, 0, 0 } },
        // Far outside any screen: kept where JUCE's geometry and painting cannot overflow.
        { R"({ "X": 1e300, "Y": -1e300, "Width": 2147483647, "Height": 250000000 })", &view, { 16384, -16384, 16384, 16384 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        juce::Component target;
        // BindSize returns the bounds and also applies them to the target, so each case checks
        // that the two agree.
        EXPECT_EQ (factory.BindSize (&target, c.view, parseObject (c.description)), c.expected);
        EXPECT_EQ (target.getBounds(), c.expected);
    }

    // ParsePosition truncates instead of rounding: Y 2.7 gives 2, while Height 1e10 is clamped to
    // 16384.
    EXPECT_EQ (ComponentManager::ParsePosition (parseObject (R"({ "x": 1, "Y": 2.7, "Width": "3", "Height": 1e10 })")),
               juce::Rectangle<int> (1, 2, 3, 16384));

    // A text as tall as a description can ask paints without overflowing anything.
    TestView tall;
    tall.setSize (100, 100);
    // A height of 250000000 is clamped to 16384, and rendering the view must still yield a valid
    // image.
    QvRepo::componentManager->AddComponent (&tall, nullptr, parseObject (R"({ "Type": "Text", "Text": "x", "Color": "#FFFFFF", "Width": 50, "Height": 250000000 })"));
    EXPECT_EQ (tall.components.back()->getHeight(), 16384);
    EXPECT_TRUE (render (tall).isValid());
}

TEST (ComponentFactory, ReadsWholeNumbersAndDarknessWithinRange)
{
    // ToInteger truncates toward zero, reads numeric text, and clamps to plus or minus 16384; text
    // that is no number, a void var and NaN all give 0.
    const std::pair<juce::var, int> integers[] = {
        { 12.9, 12 },
        { -7.9, -7 },
        { "12.9", 12 },
        { "99999999999", 16384 },
        { 1e10, 16384 },
        { -2147483648.0, -16384 },
        { "abc", 0 },
        { juce::var(), 0 },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const auto& [value, expected] : integers)
        EXPECT_EQ (ComponentManager::ToInteger (value), expected) << value.toString();

    // ToDarkness keeps values from 0 up to maximumDarkness, turns negatives and infinity into 0,
    // and reads numeric text.
    const std::pair<juce::var, float> darkness[] = {
        { 0.5, 0.5f },
        { -1, 0.0f },
        { 5e9, ComponentManager::maximumDarkness },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { "0.25", 0.25f },
    };

    for (const auto& [value, expected] : darkness)
        EXPECT_FLOAT_EQ (ComponentManager::ToDarkness (value), expected) << value.toString();
}

TEST (ComponentFactory, BuildsAndPaintsDescriptionsWithExtremeNumbers)
{
    UiContext context;

    // Each of these once overflowed a conversion or a sum, or divided by zero, when the
    // component was built or painted.
    const char* descriptions[] = {
        R"({ "Type": "Text", "Text": "x", "Font-Height": -2147483648, "Width": 20, "Height": 20 })",
        R"({ "Type": "Text", "Text": "x", "Font-Height": 1e10, "Border-Radius": "1e10", "Width": 20, "Height": 20 })",
        R"({ "Type": "Text", "Text": "x", "Color": "#FFFFFF", "Color-Darker": -1, "Width": 20, "Height": 20 })",
        R"({ "Type": "Button", "Text": "x", "Font-Height": 1e10, "Border-Radius": "99999999999", "Width": 2147483647, "Height": 30 })",
        R"({ "Type": "Input", "Font-Height": -2147483648, "IndentX": 1e12, "OnChange-Minimum-Length": 1e12, "Width": 50, "Height": 20 })",
        R"({ "Type": "Input", "Multiline": true, "Width": 2147483647, "Height": 50 })",
        R"({ "Type": "Combo", "Border-Radius": "99999999999", "Width": 50, "Height": 20 })",
        R"({ "Type": "Container", "Background-Fill-Top-Color": "#FFFFFF", "Background-Fill-Top-Amount": -1e308, "Width": 50, "Height": 20 })",
    };

    // Each description must build exactly one component whose width stays within
    // maximumCoordinate, and the view must still render.
    for (const auto* description : descriptions)
    {
        SCOPED_TRACE (description);
        TestView view;
        view.setSize (100, 100);
        QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (description));
        ASSERT_EQ (view.components.size(), 1u);
        // Within the coordinate range, give or take the pixel a shape button adds for its outline.
        EXPECT_LE (view.components.back()->getWidth(), ComponentManager::maximumCoordinate + 1);
        EXPECT_TRUE (render (view).isValid());
    }
}

TEST (ComponentFactory, DispatchesOnTheExactTypeNameUnderAnyCaseOfTheKey)
{
    UiContext context;
    auto& factory = *QvRepo::componentManager;

    struct Case
    {
        const char* description;
        bool builds;
    };

    // The key "Type" matches in any case but its value must match exactly, so "text" builds
    // nothing; a description holding both "Type" and "TYPE" builds from the one naming Text.
    const Case cases[] = {
        { R"({ "Type": "Text" })", true },
        { R"({ "type": "Text" })", true },
        { R"({ "Type": "text" })", false },
        { R"({ "Type": "Slider" })", false }, // no such creator
        { R"({ "Type": "Nothing", "TYPE": "Text" })", true },
        { R"({ "Name": "NoType" })", false },
        { R"({})", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        TestView view;
        auto* built = factory.AddComponent (&view, nullptr, parseObject (c.description));
        EXPECT_EQ (built != nullptr, c.builds);
        EXPECT_EQ (view.components.size(), c.builds ? 1u : 0u);
    }

    // With no view and no description, nothing is built and null comes back.
    EXPECT_EQ (factory.AddComponent (nullptr, nullptr, nullptr), nullptr);
}

TEST (ComponentFactory, RegistersEmbeddedIconsOrThoseOfTheResourceFolder)
{
    {
        UiContext embedded;
        auto& factory = *QvRepo::componentManager;
        // An embedded-resource context registers 40 icons, and icon lookups are case-sensitive.
        EXPECT_EQ (factory.getNumIcons(), 40u);

        for (const auto* name : { "Check", "CheckCircle", "LogoShield", "Kelm", "Tarvish", "X" })
            EXPECT_NE (factory.FindSVG (name), nullptr) << name;

        EXPECT_EQ (factory.FindSVG ("check"), nullptr) << "names are case-sensitive";
        EXPECT_EQ (factory.FindSVG ("Unknown"), nullptr);
    }

    TemplateFolder resources;
    // A second Check.svg in a subfolder counts as its own entry, so folder mode also collects
    // icons from subfolders.
    resources.folder.write ("More/Check.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"4\" height=\"4\"/></svg>");
    const char notText[] = "<svg>\xff\xbd";
    // Written as raw bytes that are not valid UTF-8, so the file cannot be read as text.
    resources.folder.getFile().getChildFile ("More/NotText.svg").replaceWithData (notText, sizeof (notText) - 1);
    // A context on this folder registers only the folder's icons: four names, with Broken and
    // NotText registered but empty.
    UiContext folder (resources.folder.getFile());
    auto& factory = *QvRepo::componentManager;

    EXPECT_EQ (factory.getNumIcons(), 4u) << "Check (twice), CheckCircle, Broken, NotText";
    EXPECT_EQ (factory.FindSVG ("NotText"), nullptr) << "a file that is not UTF-8 text leaves an empty entry";
    EXPECT_NE (factory.FindSVG ("Check"), nullptr);
    EXPECT_NE (factory.FindSVG ("CheckCircle"), nullptr);
    EXPECT_EQ (factory.FindSVG ("Broken"), nullptr) << "a file that does not load leaves an empty entry";
    EXPECT_EQ (factory.FindSVG ("LogoShield"), nullptr) << "no embedded icons in folder mode";
}

TEST (TextCreator, ReadsItsKeysInOrder)
{
    UiContext context;
    auto& styles = *QvRepo::styleManager;
    // The style names of the two fonts, used to tell medium weight from book without hard-coding
    // style strings.
    const auto mediumName = styles.GetFont ("AvenirMedium").getTypefaceStyle();
    const auto bookName = styles.GetFont ("AvenirBook").getTypefaceStyle();

    struct Case
    {
        const char* description;
        const char* text;
        juce::uint32 colour;
        float height;
        const char* style;
        int justification;
        bool visible;
    };

    // The defaults are the book font's height and a plain Label's justification.
    const auto defaultHeight = styles.GetFont ("AvenirBook").getHeight();
    const auto left = juce::Label().getJustificationType().getFlags();

    // Keys apply in description order: Color then Opacity 0.6 gives alpha 0x99 (0.6 × 255 = 153),
    // but Opacity before Color is overwritten by the opaque colour. Font-Weight after Font-Height
    // keeps 23, and Font-Height after Font-Weight sets 12. Color-Darker -1 leaves white unchanged,
    // and <version> is replaced only in lower case.
    const Case cases[] = {
        { R"({ "Text": "Version <version>" })", "Version 3.0.1", 0x00000000, defaultHeight, "book", left, true },
        { R"({ "Text": "<VERSION>" })", "<VERSION>", 0x00000000, defaultHeight, "book", left, true },
        { R"({ "Color": "#FFFFFF", "Opacity": 0.6 })", "", 0x99FFFFFF, defaultHeight, "book", left, true },
        { R"({ "Opacity": 0.6, "Color": "#FFFFFF" })", "", 0xFFFFFFFF, defaultHeight, "book", left, true },
        { R"({ "Color": "#FFFFFF", "Color-Darker": 1.0 })", "", juce::Colours::white.darker (1.0f).getARGB(), defaultHeight, "book", left, true },
        { R"({ "Color": "#FFFFFF", "Color-Darker": -1 })", "", 0xFFFFFFFF, defaultHeight, "book", left, true },
        { R"({ "Font-Weight": "bold" })", "", 0, defaultHeight, "medium", left, true },
        { R"({ "Font-Height": 23, "Font-Weight": 1 })", "", 0, 23.0f, "medium", left, true },
        { R"({ "Font-Weight": 1, "Font-Height": 12 })", "", 0, 12.0f, "medium", left, true },
        { R"({ "Justification": "centered" })", "", 0, defaultHeight, "book", juce::Justification::centred, true },
        { R"({ "Justification": "Right" })", "", 0, defaultHeight, "book", juce::Justification::right, true },
        { R"({ "Justification": "Left" })", "", 0, defaultHeight, "book", left, true },
        { R"({ "Visible": "FALSE" })", "", 0, defaultHeight, "book", left, false },
        { R"({ "Visible": false })", "", 0, defaultHeight, "book", left, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        TestView view;
        // AddText is called directly as a static creator, with the manager passed in.
        auto* label = asLabel (ComponentManager::AddText (QvRepo::componentManager.get(), &view, nullptr, parseObject (c.description)));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getText(), juce::String (c.text));
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), c.colour);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), c.height);
        EXPECT_EQ (label->getFont().getTypefaceStyle(), juce::String (c.style) == "medium" ? mediumName : bookName);
        EXPECT_EQ (label->getJustificationType().getFlags(), c.justification);
        EXPECT_EQ (label->isVisible(), c.visible);
        EXPECT_EQ (label->getParentComponent(), &view);
        EXPECT_FALSE (label->isEditable());
    }

    // Kerning is relative to the height set before it.
    TestView view;
    // The name gets the type as prefix, giving "Text.K".
    auto* kerned = asLabel (ComponentManager::AddText (QvRepo::componentManager.get(), &view, nullptr,
                                                       parseObject (R"({ "Font-Height": 20, "Font-Kerning": 1, "Name": "K" })")));
    EXPECT_FLOAT_EQ (kerned->getFont().getExtraKerningFactor(), 0.35f);
    EXPECT_EQ (kerned->getName(), "Text.K");
}

TEST (SvgCreator, RecordsIconsThatShareTheRegistrysDrawing)
{
    UiContext context;
    TestView view;
    // Two Check icons, one with a gradient, then an unknown file, a description with no File, and
    // an entry that is no object.
    QvRepo::componentManager->AddComponents (&view, parseObject (R"({ "Component": [
        { "Type": "SVG", "File": "Check", "X": 1, "Y": 2, "Width": 10, "Height": 10, "Color": "#04C564" },
        { "Type": "SVG", "File": "Check", "X": 50, "Y": 60, "Width": 20, "Height": 20,
          "Gradient": { "Color": [ { "Color": "FF0000", "Percentage": 0 }, { "Color": "0000FF", "Percentage": 1 } ] }, "Color": "#FFFFFF" },
        { "Type": "SVG", "File": "NoSuchIcon", "X": 5 },
        { "Type": "SVG", "X": 5 },
        "not an object"
    ] })"));

    ASSERT_EQ (view.svgs.size(), 2u) << "descriptions without a usable drawing are skipped";
    EXPECT_TRUE (view.components.empty()) << "icons are painted by the view, not added as components";
    // Both records share the registry's single drawable, so the bounds set for the second icon
    // also apply to the first.
    EXPECT_EQ (view.svgs[0].drawable, view.svgs[1].drawable);
    EXPECT_EQ (view.svgs[0].drawable->getBounds(), juce::Rectangle<int> (50, 60, 20, 20)) << "the later place wins";
    EXPECT_EQ (view.svgs[0].colour.getARGB(), 0xFF04C564u);
    EXPECT_FALSE (view.svgs[0].hasGradient);
    EXPECT_TRUE (view.svgs[1].hasGradient);
    EXPECT_EQ (view.svgs[1].colour.getARGB(), 0xFFFFFFFFu) << "the colour is kept besides the gradient";
    // findSVGByName matches regardless of case, unlike the registry's FindSVG.
    EXPECT_EQ (view.findSVGByName ("check"), &view.svgs[0]);
}

TEST (CommonAttributes, FollowTheOrderOfKeysAndMergeStyleTemplates)
{
    TemplateFolder resources;
    UiContext context (resources.folder.getFile());
    auto* factory = QvRepo::componentManager.get();

    struct Case
    {
        const char* description;
        const char* name;
        juce::uint32 colour;
        float backgroundOpacity;
        int borderRadius;
        int anchorFlags;
        const char* group;
    };

    // Type before Name gives "Container.Panel", but Type after Name resets it to "Container.".
    // Template values fill in under the description: Color 445566 wins whether it comes before or
    // after Style, a description Name is appended to the template's as "Card.BasePanel", and an
    // unknown style keeps the plain name. Anchor-Top records flag 1, and with Anchor-Bottom the
    // flags sum to 5.
    const Case cases[] = {
        { R"({ "Type": "Container", "Name": "Panel" })", "Container.Panel", 0, 1.0f, 0, 0, "" },
        { R"({ "Name": "Panel", "Type": "Container" })", "Container.", 0, 1.0f, 0, 0, "" },
        { R"({ "Background-Opacity": "InputBackgroundOpacity" })", "", 0, 0.046f, 0, 0, "" },
        { R"({ "Background-Opacity": 0.5 })", "", 0, 0.5f, 0, 0, "" },
        { R"({ "Background-Opacity": "" })", "", 0, 1.0f, 0, 0, "" },
        { R"({ "Border-Radius": 7.9 })", "", 0, 1.0f, 7, 0, "" },
        { R"({ "Border-Radius": "ButtontBorderRadius" })", "", 0, 1.0f, 25, 0, "" },
        { R"({ "Anchor-Top": false })", "", 0, 1.0f, 0, 1, "" },
        { R"({ "Anchor-Bottom": 1, "Anchor-Top": 1 })", "", 0, 1.0f, 0, 5, "" },
        { R"({ "Type": "Container", "Style": "Card" })", "Card.Base", 0xFF112233, 1.0f, 0, 0, "cards" },
        { R"({ "Type": "Container", "Style": "Card", "Name": "Panel" })", "Card.BasePanel", 0xFF112233, 1.0f, 0, 0, "cards" },
        { R"({ "Color": "#445566", "Style": "Card" })", "Card.Base", 0xFF445566, 1.0f, 0, 0, "cards" },
        { R"({ "Style": "Card", "Color": "#445566", "Group": "mine" })", "Card.Base", 0xFF445566, 1.0f, 0, 0, "mine" },
        { R"({ "Style": "card" })", "Card.Base", 0xFF112233, 1.0f, 0, 0, "cards" }, // template types ignore case
        { R"({ "Style": "Nowhere", "Name": "N" })", "N", 0, 1.0f, 0, 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        TestView view;
        juce::Component component;
        // Reads only the shared keys into the returned struct, applying bounds to the component
        // and recording anchors on the view.
        const auto attributes = factory->ParseCommonAttributes (factory, &component, &view, parseObject (c.description));
        EXPECT_EQ (attributes.name, juce::String (c.name));
        EXPECT_EQ (attributes.colour.getARGB(), c.colour);
        EXPECT_FLOAT_EQ (attributes.backgroundOpacity, c.backgroundOpacity);
        EXPECT_EQ (attributes.borderRadius, c.borderRadius);
        EXPECT_EQ (attributes.group, juce::String (c.group));

        // Anchors are checked only for cases that set one.
        if (c.anchorFlags != 0)
        {
            ASSERT_EQ (view.anchorPoints.size(), 1u);
            EXPECT_EQ (view.anchorPoints[0].flags, c.anchorFlags);
        }
    }
}

TEST (CommonAttributes, TemplatesGiveNoSizeAnchorSeparatelyAndNeverRecurseForever)
{
    TemplateFolder resources;
    UiContext context (resources.folder.getFile());
    auto* factory = QvRepo::componentManager.get();

    {
        TestView view;
        juce::Component component;
        // The template's anchor becomes its own point, and its unknown key Radius is kept in
        // extraAttributes under the hash of the key name.
        const auto attributes = factory->ParseCommonAttributes (factory, &component, &view, parseObject (R"({ "Style": "Card", "Anchor-Top": 1, "Height": 8 })"));
        EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (0, 0, 0, 8)) << "the template's Width does not stick";
        // Two points: flag 4 from Card's Anchor-Bottom first, then flag 1 from the description.
        ASSERT_EQ (view.anchorPoints.size(), 2u);
        EXPECT_EQ (view.anchorPoints[0].flags, 4);
        EXPECT_EQ (view.anchorPoints[1].flags, 1);
        EXPECT_EQ (attributes.extraAttributes.at (juce::String ("Radius").hash()), "7") << "unknown keys merge in";
    }

    {
        juce::Component component;
        factory->ParseCommonAttributes (factory, &component, nullptr, parseObject (R"({ "Anchor-Top": 1 })"));
        // Without a view there is nowhere to record an anchor, and nothing breaks.
    }

    // Self refers to itself, and Ping and Pong refer to each other; each parse must stop, print
    // "refers to itself" to stderr, and still produce a name.
    for (const auto* looping : { R"({ "Style": "Self" })", R"({ "Style": "Ping" })", R"({ "Style": "Pong", "Name": "X" })" })
    {
        SCOPED_TRACE (looping);
        TestView view;
        juce::Component component;
        // stderr is captured around this call only, so the message checked comes from this parse.
        testing::internal::CaptureStderr();
        const auto attributes = factory->ParseCommonAttributes (factory, &component, &view, parseObject (looping));
        EXPECT_NE (testing::internal::GetCapturedStderr().find ("refers to itself"), std::string::npos);
        EXPECT_TRUE (attributes.name.isNotEmpty());
    }

    // Children of a "Component" array: one entry per object, null where nothing was built.
    TestView view;
    juce::Component parent;
    const auto attributes = factory->ParseCommonAttributes (factory, &parent, &view, parseObject (R"({ "Component": [
        { "Type": "Text", "Name": "A" }, { "Type": "Unregistered" }, 7, { "Type": "Text", "Name": "B" } ] })"));
    // The number 7 is no object and gets no slot; the unregistered type gets a null slot, so B
    // sits at index 2.
    ASSERT_EQ (attributes.children.size(), 3u);
    EXPECT_NE (attributes.children[0], nullptr);
    EXPECT_EQ (attributes.children[1], nullptr);
    EXPECT_EQ (attributes.children[2]->getParentComponent(), &parent);
    // Both Text children were added to the view's list besides being parented to the component.
    EXPECT_EQ (view.components.size(), 2u) << "the view owns what was built for it";
}

TEST (ComponentFactory, BuildsFromStyleTemplates)
{
    TemplateFolder resources;
    UiContext context (resources.folder.getFile());
    auto* factory = QvRepo::componentManager.get();

    // Builds from the Caption template by type name, with <version> in its text replaced.
    auto caption = factory->CreateText ("Caption");
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (caption->getText(), "Hi 3.0.1");
    EXPECT_EQ (caption->getParentComponent(), nullptr) << "the caller owns it";

    EXPECT_EQ (factory->CreateText ("Nothing"), nullptr);
    // Card has a template but no creator, so nothing is built.
    EXPECT_EQ (factory->CreateComponent ("Card", nullptr), nullptr) << "no creator for the type Card";
}

} // namespace component_factory_tests
} // namespace
