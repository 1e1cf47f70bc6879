/*
 * Tests the framework's combo box and its look by rendering them to images and comparing pixels
 * against references that JUCE itself draws. The areas covered are the hover outline, corner
 * radius, hint text, the label and editor the box creates, arrow keys over command entries, and
 * popup rows. Helpers build combos the way the combo factory leaves them, and compare images
 * exactly or colours within one step per channel. The last two tests split one real-window
 * scenario across two processes. The parent starts a virtual X display and reruns this executable
 * filtered to ComboPopupOnDisplay, whose test clicks and types with xdotool and checks that chosen
 * entries run their registered methods without changing the selection.
 */
#include "Components/ComboBoxExt.h"
#include "Components/ComboLookAndFeel.h"
#include "Components/LabelExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/ComponentManager.h"
#include "Support/HostDriver.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"
#include "Support/UiContext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace combo_widget_tests
{

namespace
{
// An exact comparison: differing bounds fail at once, and otherwise every pixel is compared, with
// the first difference returning false.
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// An image counts as blank when it equals a fresh ARGB image of the same size cleared to
// transparent, so any drawn pixel, even a faint one, makes it non-blank.
bool isBlank (const juce::Image& image)
{
    return sameImages (image, juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true));
}

// Each ARGB channel may differ by at most one, which absorbs rounding from blending; red 200
// against 201 passes, 200 against 202 fails.
bool nearlyEqual (juce::Colour a, juce::Colour b)
{
    // The difference is taken in int, so 3 minus 5 is -2 and its absolute value 2, rather than a
    // wrapped byte.
    const auto near = [] (juce::uint8 x, juce::uint8 y)
    { return std::abs ((int) x - (int) y) <= 1; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}

/** An enter or exit of the mouse over `component`, as JUCE would deliver it. */
juce::MouseEvent mouseEventFor (juce::Component& component)
{
    // The same time serves as event time and mouse-down time, with an empty position, no
    // modifiers, zero clicks and no drag, and the target is both event component and originator.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &component, &component, now, {}, now, 0, false };
}

/** JUCE's own popup row, given the font a ComboLookAndFeel would use. */
struct FourthGenerationLookWithFont : public juce::LookAndFeel_V4
{
    // Only the font is overridden, so this look draws JUCE's standard popup row in the chosen
    // font, the baseline that ComboLookAndFeel rows are compared against.
    juce::Font getPopupMenuFont() override { return font; }

    // Default-constructed until a test copies the combo look's font into it.
    juce::Font font;
};

// Draws one enabled, non-separator item without a submenu, shortcut text, icon or text colour into
// a transparent 200 by 26 image, so only the tick and highlight flags vary between calls.
juce::Image renderPopupRow (juce::LookAndFeel& look, bool isTicked, bool isHighlighted)
{
    juce::Image image (juce::Image::ARGB, 200, 26, true);
    juce::Graphics g (image);
    look.drawPopupMenuItem (g, image.getBounds(), false, true, isHighlighted, isTicked, false,
                            "Second item", {}, nullptr, nullptr);
    return image;
}

/** A framework combo box as the combo factory leaves it, with two items. */
std::unique_ptr<ComboBoxExt> makeCombo (const juce::String& hint, const juce::String& textWhenNothingSelected, int selectedId)
{
    auto combo = std::make_unique<ComboBoxExt>();
    // The font is set before the look is installed; the editor test checks that the text box ends
    // up with this font.
    combo->lookAndFeel.font = juce::Font (14.0f);
    combo->setLookAndFeel (&combo->lookAndFeel);
    combo->setColour (juce::ComboBox::textColourId, juce::Colours::white);
    combo->setSize (160, 26);
    combo->addItem ("First", 1);
    combo->addItem ("Second", 2);
    // Selection is set without notification, so building fires no change callback; id 0 leaves
    // nothing selected.
    combo->setSelectedId (selectedId, juce::dontSendNotification);
    combo->setTextWhenNothingSelected (textWhenNothingSelected);
    // The hint is set last; the hint test expects it to take the place of the empty-selection text
    // whenever nothing is selected.
    combo->hint = hint;
    return combo;
}
} // namespace

//==============================================================================
TEST (ComboBoxExt, OutlineLightsUpOnlyWhileTheMouseIsOverAFrameworkComboBox)
{
    const auto background = juce::Colours::black;
    const auto outline = juce::Colours::red;
    // The colour expected while hovered: white at alpha 0.4 composited onto black, about 102 per
    // channel, which nearlyEqual matches within one step.
    const auto hovered = background.overlaidWith (juce::Colours::white.withAlpha (0.4f));

    const struct
    {
        const char* situation;
        bool isFrameworkBox, mouseEnters, mouseExits;
        juce::Colour expected;
    } cases[] = {
        { "framework box, mouse elsewhere", true, false, false, outline },
        { "framework box, mouse over", true, true, false, hovered },
        { "framework box, mouse gone again", true, true, true, outline },
        { "plain box drawn by the same look, mouse over", false, true, false, outline },
    };

    // Each case builds a fresh box, so hover state cannot carry from one case into the next.
    for (const auto& c : cases)
    {
        // It is declared before the box so that it is destroyed after it, because a look must not
        // be deleted while a component still uses it.
        ComboLookAndFeel sharedLook; // outlives the plain box
        std::unique_ptr<juce::ComboBox> box;

        // Framework boxes install their own look member, while the plain box shares a
        // ComboLookAndFeel; the last case shows that the hover highlight needs a ComboBoxExt and
        // not just the look.
        if (c.isFrameworkBox)
        {
            auto combo = std::make_unique<ComboBoxExt>();
            combo->setLookAndFeel (&combo->lookAndFeel);
            box = std::move (combo);
        }
        else
        {
            box = std::make_unique<juce::ComboBox>();
            box->setLookAndFeel (&sharedLook);
        }

        box->setSize (120, 24);
        box->setColour (juce::ComboBox::backgroundColourId, background);
        box->setColour (juce::ComboBox::outlineColourId, outline);

        // Enter and exit are called directly rather than delivered by the desktop, so no real
        // window or pointer is needed.
        if (c.mouseEnters)
            box->mouseEnter (mouseEventFor (*box));

        if (c.mouseExits)
            box->mouseExit (mouseEventFor (*box));

        const auto image = render (*box);

        // Pixels that the 1 px outline covers whole: middle of the left edge and of the top edge.
        EXPECT_TRUE (nearlyEqual (image.getPixelAt (0, 12), c.expected)) << c.situation << ": " << image.getPixelAt (0, 12).toString();
        EXPECT_TRUE (nearlyEqual (image.getPixelAt (40, 0), c.expected)) << c.situation << ": " << image.getPixelAt (40, 0).toString();

        // Detaches the look before the box and sharedLook go out of scope at the end of the
        // iteration.
        box->setLookAndFeel (nullptr);
    }
}

TEST (ComboBoxExt, KeepsJucesRoundedCornersUnlessGivenARadiusOfItsOwn)
{
    const struct
    {
        int cornerRadius;
        bool isCornerClear; // the pixel one in from the top-left corner
    } cases[] = {
        { 0, false }, // JUCE's 3 px corner still covers it
        { 10, true },
    };

    // Radius 0 means no radius of its own, so JUCE's corner leaves pixel (1,1) painted; radius 10
    // curves far enough that (1,1) falls outside the fill and stays transparent.
    for (const auto& c : cases)
    {
        ComboBoxExt combo;
        combo.setLookAndFeel (&combo.lookAndFeel);
        combo.setSize (120, 24);
        combo.setColour (juce::ComboBox::backgroundColourId, juce::Colours::black);
        combo.cornerRadius = c.cornerRadius;

        EXPECT_EQ (render (combo).getPixelAt (1, 1).getAlpha() == 0, c.isCornerClear) << "radius " << c.cornerRadius;
    }
}

TEST (ComboBoxExt, ShowsItsHintWhenNothingIsSelected)
{
    // Each combo box must look exactly like its reference: one showing the expected text the
    // way JUCE shows its text for an empty selection, or showing the selected item.
    const struct
    {
        const char* situation;
        juce::String hint, textWhenNothingSelected;
        int selectedId;
        juce::String referenceTextWhenNothingSelected;
        int referenceSelectedId;
    } cases[] = {
        { "hint over the factory's text", "Pick one", "Select an option", 0, "Pick one", 0 },
        { "hint without a text of JUCE's", "Pick one", "", 0, "Pick one", 0 },
        { "no hint", "", "Select an option", 0, "Select an option", 0 },
        { "an item selected", "Pick one", "Select an option", 2, "", 2 },
    };

    // A combo with no hint, no empty-selection text and no selection is the no-text baseline, so a
    // case cannot pass by drawing nothing on both sides.
    const auto blank = render (*makeCombo ({}, {}, 0));

    for (const auto& c : cases)
    {
        const auto image = render (*makeCombo (c.hint, c.textWhenNothingSelected, c.selectedId));
        // The reference has no hint, so it shows through JUCE's own path: its empty-selection
        // text, or the selected item's name.
        const auto reference = render (*makeCombo ({}, c.referenceTextWhenNothingSelected, c.referenceSelectedId));

        EXPECT_TRUE (sameImages (image, reference)) << c.situation;
        EXPECT_FALSE (sameImages (image, blank)) << c.situation << ": no text drawn";
    }
}

TEST (ComboBoxExt, TextBoxIsALabelExtOnlyWhileItsOwnLookIsInstalled)
{
    ComboLookAndFeel sharedLook; // outlives the plain box
    ComboBoxExt combo;
    // Until its own look is installed, textBox tracks no label even though the box already has
    // one.
    EXPECT_EQ (combo.textBox, nullptr) << "JUCE's default look made the first text box";

    combo.setLookAndFeel (&combo.lookAndFeel);
    ASSERT_NE (combo.textBox, nullptr);
    EXPECT_EQ (combo.textBox->getParentComponent(), &combo);

    // Removing the look clears textBox, and the label that replaces it is not a LabelExt.
    combo.setLookAndFeel (nullptr);
    EXPECT_EQ (combo.textBox, nullptr) << "the LabelExt is gone with the look that made it";
    EXPECT_EQ (dynamic_cast<LabelExt*> (combo.getChildComponent (0)), nullptr);

    // A plain JUCE ComboBox under ComboLookAndFeel still gets an ordinary Label, so the look alone
    // does not produce the LabelExt.
    juce::ComboBox plain;
    plain.setLookAndFeel (&sharedLook);
    const auto* const plainTextBox = plain.getChildComponent (0);
    EXPECT_NE (dynamic_cast<const juce::Label*> (plainTextBox), nullptr);
    EXPECT_EQ (dynamic_cast<const LabelExt*> (plainTextBox), nullptr);
    plain.setLookAndFeel (nullptr);
}

TEST (ComboBoxExt, EditorOfTheTextBoxTakesTheComboInputRestrictions)
{
    const struct
    {
        juce::String inputRestrictions, typed, expected;
    } cases[] = {
        { "0123456789", "a1b2c3", "123" },
        { "", "a1b2c3", "a1b2c3" }, // as the combo factory leaves it: anything goes
        { "x", juce::String::repeatedString ("x", 150), juce::String::repeatedString ("x", 100) },
    };

    // The third case shows that the editor also caps input at 100 characters: typing 150 x's
    // leaves 100.
    for (const auto& c : cases)
    {
        ComboBoxExt combo;
        combo.lookAndFeel.font = juce::Font (13.0f);
        combo.setLookAndFeel (&combo.lookAndFeel);
        combo.setSize (120, 24);
        combo.setEditableText (true);
        // Restrictions are set before showEditor, so the editor created there picks them up.
        combo.inputRestrictions = c.inputRestrictions;

        ASSERT_NE (combo.textBox, nullptr);
        EXPECT_EQ (combo.textBox->getFont(), combo.lookAndFeel.font);

        // The editor is created on demand here; before this call getCurrentTextEditor has nothing
        // to return.
        combo.showEditor();
        auto* const editor = combo.textBox->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr) << c.inputRestrictions;

        // Typing goes through insertTextAtCaret, the path on which the editor's input filter drops
        // disallowed characters.
        editor->insertTextAtCaret (c.typed);
        EXPECT_EQ (editor->getText(), c.expected) << c.inputRestrictions;
    }
}

//==============================================================================
TEST (ComboLookAndFeel, PopupRowsUseTheComboFontAndNeverDrawATick)
{
    const struct
    {
        float fontHeight;
        bool isTicked, isHighlighted;
    } cases[] = {
        { 12.0f, false, false },
        { 12.0f, true, false },
        { 12.0f, true, true },
        { 40.0f, true, false }, // a 26 px row limits it to 24 / 1.3 px
    };

    for (const auto& c : cases)
    {
        ComboLookAndFeel look;
        look.font = juce::Font (c.fontHeight);
        // The popup font is the combo's font itself, not one derived from it.
        EXPECT_EQ (look.getPopupMenuFont(), look.font);

        FourthGenerationLookWithFont reference;
        reference.font = look.font;

        const auto row = renderPopupRow (look, c.isTicked, c.isHighlighted);
        // The reference is always drawn unticked, so matching it pixel for pixel shows that the
        // combo look draws no tick even when isTicked is true.
        const auto untickedReference = renderPopupRow (reference, false, c.isHighlighted);

        EXPECT_FALSE (isBlank (row)) << c.fontHeight;
        EXPECT_TRUE (sameImages (row, untickedReference)) << c.fontHeight << (c.isTicked ? " ticked" : "");
        // This holds for unticked cases as well, since JUCE's ticked row differs from its unticked
        // one.
        EXPECT_FALSE (sameImages (row, renderPopupRow (reference, true, c.isHighlighted))) << "JUCE would draw a tick";

        // A plain LookAndFeel_V4 uses JUCE's default popup font; the row must differ from it,
        // which proves the combo font actually changed the drawing.
        juce::LookAndFeel_V4 jucesOwnFont;
        EXPECT_FALSE (sameImages (row, renderPopupRow (jucesOwnFont, false, c.isHighlighted))) << c.fontHeight;
    }
}

//==============================================================================
TEST (ComboBoxExt, ArrowKeysStepOverEntriesThatRunMethods)
{
    // Items in menu order: "Project" (1), two entries that run methods, "Other" (2).
    const struct
    {
        int selectedId;
        juce::KeyPress key;
        int expectedId;
    } cases[] = {
        { 1, juce::KeyPress (juce::KeyPress::downKey), 2 },
        { 2, juce::KeyPress (juce::KeyPress::upKey), 1 },
        { 1, juce::KeyPress (juce::KeyPress::upKey), 1 },
        { 0, juce::KeyPress (juce::KeyPress::downKey), 1 }, // as JUCE: from nothing to the first choice
    };

    for (const auto& c : cases)
    {
        ComboBoxExt combo;
        combo.addItem ("Project", 1);
        // Command entries go straight into the root menu with ids -1 and -2 between the two
        // ordinary items, so Down from Project must skip them to reach Other.
        combo.getRootMenu()->addItem (ComboBoxExt::makeCommandItem ("Open", -1, [] {}));
        combo.getRootMenu()->addItem (ComboBoxExt::makeCommandItem ("Save", -2, [] {}));
        combo.addItem ("Other", 2);
        combo.setSelectedId (c.selectedId, juce::dontSendNotification);

        // The key counts as handled even at the top edge, where Up from the first item leaves the
        // selection at 1.
        EXPECT_TRUE (combo.keyPressed (c.key));
        EXPECT_EQ (combo.getSelectedId(), c.expectedId) << "from " << c.selectedId << " with " << c.key.getTextDescription();
    }
}

//==============================================================================
namespace
{
// A fixed path; the popup test skips itself when this file is absent.
const juce::File xdotool ("/usr/bin/xdotool");

/** Runs xdotool on this process's display while the message loop goes on. */
bool runXdotool (const std::vector<std::string>& arguments)
{
    std::vector<std::string> command { xdotool.getFullPathName().toStdString() };
    command.insert (command.end(), arguments.begin(), arguments.end());
    // The tool runs as a child process while this thread keeps pumping JUCE messages, so the
    // window it acts on can respond to the events it sends.
    SubProcess tool (command);
    int status = -1;
    // waitForExit(0) is polled without blocking and -1 keeps the loop going; if the tool has not
    // exited when pumping stops after 5000 ms, status is still -1 and false is returned.
    TestSupport::pumpMessagesUntil ([&]
                                    { return (status = tool.waitForExit (0)) != -1; },
                                    5000);
    return status == 0;
}
} // namespace

// The popup is a real window: it runs in a child process given an X display.
TEST (ComboPopup, EntriesChosenInTheRealPopupRunTheirMethod)
{
    // Skipped rather than failed when the virtual display or xdotool is missing.
    if (! VirtualDisplay::isAvailable() || ! xdotool.existsAsFile())
        GTEST_SKIP() << "needs Xvfb and xdotool";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    // Reruns this executable filtered to ComboPopupOnDisplay with DISPLAY pointing at the virtual
    // display; that test skips itself when DISPLAY is unset, so it runs here or on a machine that
    // already has a display.
    SubProcess child ({ self, "--gtest_filter=ComboPopupOnDisplay.*", "--gtest_brief=1" }, { "DISPLAY=" + display.getName().toStdString() });
    // Waits up to 90 seconds; the child's output is echoed indented, so failures inside it show in
    // this log.
    const auto status = child.waitForExit (90000);

    for (const auto& line : child.getLines())
        std::cout << "  | " << line << std::endl;

    // gtest exits with 0 only when every test it ran passed or was skipped, so this carries the
    // child's result.
    EXPECT_EQ (status, 0);
}

TEST (ComboPopupOnDisplay, ChosenEntryRunsItsMethodAndTheSelectionStays)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run by ComboPopup.EntriesChosenInTheRealPopupRunTheirMethod";

    UiContext context;

    // Two commands, a separator and a submenu holding a third command; the case named "method with
    // an argument" expects the suffix after '~' to leave the method name PopupSave.
    const juce::String entries = R"([ { "Text": "Open", "OnClick": "PopupOpen" },
                                      { "Text": "Save", "OnClick": "PopupSave~now" },
                                      { "Text": "---" },
                                      { "Text": "More", "Menu-Item": [ { "Text": "Deep", "OnClick": "PopupDeep" } ] } ])";

    const struct
    {
        const char* situation;
        juce::String name;
        std::vector<std::string> keys; // pressed once the popup is open
        const char* expectedMethod;
        int expectedId;
        const char* expectedText; // empty: the box shows its text for no selection
    } cases[] = {
        { "first entry", "Tools", { "Down", "Return" }, "PopupOpen", 0, "" },
        { "second entry, method with an argument", "Tools", { "Down", "Down", "Return" }, "PopupSave", 0, "" },
        { "entry of a submenu", "Tools", { "Down", "Down", "Down", "Right", "Return" }, "PopupDeep", 0, "" },
        { "entry after the selected project", "ProjectMenu", { "Down", "Return" }, "PopupOpen", 1, "Project" },
    };

    juce::StringArray ran;
    ViewComponent* calledWith = nullptr;
    int changes = 0;
    // Each handler records its method name and the argument it received, which must be the view
    // hosting the combo.
    const char* const methods[] = { "PopupOpen", "PopupSave", "PopupDeep" };

    for (const auto* method : methods)
        MethodRepo::AddMethod (method, [&ran, &calledWith, method] (void* argument)
                               { ran.add (method); calledWith = static_cast<ViewComponent*> (argument); });
    // Counts change notifications, which must stay at zero because running an entry is no change
    // of selection.
    MethodRepo::AddMethod ("PopupChanged", [&changes] (void*)
                           { ++changes; });

    // For example, the submenu case presses Down three times over Open, Save and the skipped
    // separator to reach More, then Right opens the submenu and Return picks Deep; in the
    // ProjectMenu case "Project" is selected as id 1, so one Down reaches Open.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.situation);
        ran.clear();
        calledWith = nullptr;
        changes = 0;

        TestView view;
        // Building through the component manager gives the combo its name, PopupChanged as
        // OnChange and the entries as its menu, and adds it to the view.
        QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (R"({ "Type": "Combo", "Name": ")" + c.name + R"(", "OnChange": "PopupChanged",
                                             "X": 20, "Y": 20, "Width": 160, "Height": 26, "Menu-Item": )" +
                                                                             entries + " }"));
        auto* combo = dynamic_cast<ComboBoxExt*> (view.components.back().get());
        ASSERT_NE (combo, nullptr);

        // The view becomes a real desktop window and is pumped for 300 ms so it is shown before
        // xdotool clicks on it.
        view.setBounds (100, 100, 300, 240);
        view.addToDesktop (0);
        view.setVisible (true);
        view.toFront (true);
        TestSupport::pumpMessagesFor (300);
        changes = 0; // "Project", selected while building, is announced once

        // Screen coordinates, because xdotool moves the real pointer on the display.
        const auto centre = combo->getScreenBounds().getCentre();
        ASSERT_TRUE (runXdotool ({ "mousemove", std::to_string (centre.x), std::to_string (centre.y), "click", "1" }));
        // The open popup is detected as a modal component; waiting for it keeps keys from being
        // sent before the menu exists.
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([]
                                                     { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; },
                                                     5000))
            << "the click opened the popup";
        TestSupport::pumpMessagesFor (200);

        // --delay 60 spaces the keystrokes 60 ms apart, so the popup handles each one, including
        // opening the submenu before Return arrives.
        std::vector<std::string> keyCommand { "key", "--delay", "60" };
        keyCommand.insert (keyCommand.end(), c.keys.begin(), c.keys.end());
        ASSERT_TRUE (runXdotool (keyCommand));

        // Waits up to 5 s for some handler to run; the 200 ms that follow let a second handler or
        // a change notification arrive before anything is counted.
        EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return ! ran.isEmpty(); },
                                                     5000));
        TestSupport::pumpMessagesFor (200); // room for a change notification, were there one

        // Joining every recorded name catches a double run, which would show as two names
        // separated by a comma.
        EXPECT_EQ (ran.joinIntoString (","), juce::String (c.expectedMethod));
        EXPECT_EQ (calledWith, &view);
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0) << "the popup closed";
        EXPECT_EQ (combo->getSelectedId(), c.expectedId);
        EXPECT_EQ (combo->getText(), juce::String (c.expectedText));
        EXPECT_EQ (changes, 0) << "running an entry is no change of selection";

        // Taken off the desktop before the view is destroyed at the end of the iteration.
        view.removeFromDesktop();
    }

    // The methods refer to this test's locals.
    for (const auto* method : { "PopupOpen", "PopupSave", "PopupDeep", "PopupChanged" })
        MethodRepo::AddMethod (method, {});
}

} // namespace combo_widget_tests
} // namespace
