/*
 * Tests the button and input creators by building each widget from a JSON description through the
 * component manager and checking the fields that widget ends with, including how key order and
 * value type change the result. Each test opens a UiContext first and builds into a fresh TestView
 * per case, so widgets from one case never reach the next. Button tests cover style keys, toggle
 * states remembered in the user settings file, the click method and the Require option that a
 * ViewManager keeps in step with inputs. Input tests cover styling, restrictions, naming and the
 * change and enter methods.
 */
#include "Components/ShapeButtonExt.h"
#include "Components/TextEditorExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/ViewManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Support/TestSupport.h"
#include "Support/UiContext.h"

#include <gtest/gtest.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace button_input_creator_tests
{

namespace
{
// Adds one widget from a description and returns it cast to the expected type. It returns null
// when the manager appended nothing or the last component is another type. Comparing the count
// before and after keeps a component built earlier in the same view from being returned by
// mistake.
template <typename Widget>
Widget* build (TestView& view, const juce::String& description)
{
    const auto before = view.components.size();
    QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (description));
    return view.components.size() > before ? dynamic_cast<Widget*> (view.components.back().get()) : nullptr;
}
} // namespace

TEST (ButtonCreator, ReadsItsKeysWithTheirOrderEffects)
{
    UiContext context;
    auto& styles = *QvRepo::styleManager;
    // The medium and book typeface styles are compared against each built font to tell which font
    // the weight key chose.
    const auto medium = styles.GetFont ("AvenirMedium").getTypefaceStyle();
    const auto book = styles.GetFont ("AvenirBook").getTypefaceStyle();
    // The weight-only case expects the book font's height cut to a whole number, so the expected
    // value is truncated the same way.
    const auto defaultHeight = (float) (int) styles.GetFont ("AvenirBook").getHeight();

    struct Case
    {
        const char* keys;
        std::function<void (ShapeButtonExt&)> check;
    };

    // Several pairs list the same keys in both orders. "Font-Color" before "Text" leaves the
    // colour white, while after it the colour also reaches the toggle text. "Font-Height" reaches
    // the font only when "Font-Weight" follows it. Value types matter per key: FillButton takes
    // only the string "true", DrawOutline takes true or "1" but not "yes", and Toggle accepts
    // "TRUE". A Require option with no field names leaves the button enabled.
    const Case cases[] = {
        { R"("FillButton": "true")", [] (auto& b)
          { EXPECT_TRUE (b.fillButton); } },
        { R"("FillButton": true)", [] (auto& b)
          { EXPECT_FALSE (b.fillButton); } },
        { R"("DrawOutline": true)", [] (auto& b)
          { EXPECT_TRUE (b.drawOutline); } },
        { R"("DrawOutline": "1")", [] (auto& b)
          { EXPECT_TRUE (b.drawOutline); } },
        { R"("DrawOutline": "yes")", [] (auto& b)
          { EXPECT_FALSE (b.drawOutline); } },
        { R"("Font-Color": "#FF0000", "Text": "OK")", [] (auto& b)
          { EXPECT_EQ (b.fontColour.getARGB(), 0xFFFFFFFFu); EXPECT_EQ (b.buttonText, "OK"); } },
        { R"("Text": "OK", "Font-Color": "#FF0000")", [] (auto& b)
          { EXPECT_EQ (b.fontColour.getARGB(), 0xFFFF0000u); EXPECT_EQ (b.toggleTextColour.getARGB(), 0xFFFF0000u); } },
        { R"("Font-Height": 16)", [&] (auto& b)
          { EXPECT_FLOAT_EQ (b.font.getHeight(), 14.0f); EXPECT_EQ (b.font.getTypefaceStyle(), book); EXPECT_EQ (b.fontHeight, 16); } },
        { R"("Font-Height": 16, "Font-Weight": 1)", [&] (auto& b)
          { EXPECT_FLOAT_EQ (b.font.getHeight(), 16.0f); EXPECT_EQ (b.font.getTypefaceStyle(), medium); } },
        { R"("Font-Weight": 1, "Font-Height": 16)", [&] (auto& b)
          { EXPECT_FLOAT_EQ (b.font.getHeight(), 14.0f); EXPECT_EQ (b.font.getTypefaceStyle(), medium); } },
        { R"("Font-Weight": 1)", [&] (auto& b)
          { EXPECT_FLOAT_EQ (b.font.getHeight(), defaultHeight); EXPECT_EQ (b.font.getTypefaceStyle(), medium); } },
        { R"("LoadingSpinner": true, "Toggle": "false")", [] (auto& b)
          { EXPECT_TRUE (b.showSpinner); EXPECT_FALSE (b.getClickingTogglesState()); } },
        { R"("Toggle": "TRUE")", [] (auto& b)
          { EXPECT_TRUE (b.getClickingTogglesState()); } },
        { R"("Option": "Require:Email~Password")", [] (auto& b)
          { EXPECT_FALSE (b.isEnabled()); EXPECT_EQ (b.mandatoryFieldNames, (std::vector<juce::String> { "Email", "Password" })); } },
        { R"("Option": "require:Email")", [] (auto& b)
          { EXPECT_FALSE (b.isEnabled()); EXPECT_EQ (b.mandatoryFieldNames.size(), 1u); } },
        { R"("Option": "Require:")", [] (auto& b)
          { EXPECT_TRUE (b.isEnabled()); EXPECT_TRUE (b.mandatoryFieldNames.empty()); } },
        { R"("Option": "Require:~")", [] (auto& b)
          { EXPECT_TRUE (b.isEnabled()); EXPECT_TRUE (b.mandatoryFieldNames.empty()); } },
        { R"("Option": "Something")", [] (auto& b)
          { EXPECT_TRUE (b.isEnabled()); EXPECT_FALSE (b.isCheckbox); } },
        { R"("Option": "checkbox")", [] (auto& b)
          {
              EXPECT_TRUE (b.isCheckbox);
              EXPECT_TRUE (b.getClickingTogglesState());
              // The checkbox option also makes clicks toggle and takes its tick icon from the
              // manager's "Check" SVG.
              EXPECT_EQ (b.checkIcon, QvRepo::componentManager->FindSVG ("Check"));
              EXPECT_EQ (b.checkColour.getARGB(), 0xFF8CA6FFu);
          } },
        { R"("Border-Radius": "12px")", [] (auto& b)
          { EXPECT_FLOAT_EQ (b.cornerRadius, 12.0f); } },
        { R"("Border-Radius": "ButtontBorderRadius")", [] (auto& b)
          { EXPECT_FLOAT_EQ (b.cornerRadius, 25.0f); } },
        { R"("Color": "#FF0000", "Background-Opacity": 0.5, "Toggle-Color": "#00FF0000")", [] (auto& b)
          {
              EXPECT_EQ (b.toggledColour.getARGB(), 0x00FF0000u) << "the toggle colour keeps its own alpha";
              // The normal colour is the Color key darkened by 0.2 and then given the background
              // opacity, so #FF0000 with 0.5 ends as a darker red at half alpha.
              EXPECT_EQ (b.normalColour.getARGB(), juce::Colour (0xFFFF0000).darker (0.2f).withAlpha (0.5f).getARGB());
          } },
        { R"("Color": "#FF0000", "Background-Opacity": 0.5)", [] (auto& b)
          { EXPECT_EQ (b.toggledColour.getARGB(), juce::Colour (0xFFFF0000).withAlpha (0.5f).getARGB()); } },
        { R"("Outline-Color": "#00FF00", "Border-Opacity": "PrimaryBorderOpacity")", [] (auto& b)
          { EXPECT_NEAR (b.outlineColour.getFloatAlpha(), 0.2f, 0.01f); } },
        { R"("Error-Component": "TextErrorIcon")", [] (auto& b)
          { EXPECT_EQ (b.errorComponentName, "X"); } },
        { R"("Error-Component": "Text.Error")", [] (auto& b)
          { EXPECT_EQ (b.errorComponentName, "Text.Error"); } },
        { R"("Font-Alignment": "left")", [] (auto& b)
          { EXPECT_EQ (b.textJustification, juce::Justification::left); } },
        { R"("Group": "tabs", "X": 5, "Y": 6, "Width": 70, "Height": 20)", [] (auto& b)
          {
              // JUCE sizes a shape button one pixel wider and higher than its shape.
              EXPECT_EQ (b.groupName, "tabs");
              EXPECT_EQ (b.getBounds(), juce::Rectangle<int> (5, 6, 71, 21));
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys);
        TestView view;
        // The keys are spliced into a bare Button description, so each check sees only those keys
        // acting on an otherwise default button.
        auto* button = build<ShapeButtonExt> (view, juce::String ("{ \"Type\": \"Button\", ") + c.keys + " }");
        ASSERT_NE (button, nullptr);
        // Every button must be visible after the build, whatever keys it was given.
        EXPECT_TRUE (button->isVisible());
        c.check (*button);
    }
}

TEST (ButtonCreator, RemembersStatesAndSettingsAndRunsItsMethodOnClick)
{
    UiContext context;
    // Properties are initialised before the settings are written. Closing the files afterwards
    // makes the creator reopen them and read the stored values from disk.
    QvRepo::InitializeProperties();

    auto* settings = QvRepo::appProperties.getUserSettings();
    ASSERT_NE (settings, nullptr);
    settings->setValue ("Mute", "0");
    settings->setValue ("Solo", "");
    settings->saveIfNeeded();
    QvRepo::appProperties.closeFiles();

    struct Case
    {
        const char* description;
        bool on;
    };

    // With Remember-State, a stored "0" turns Mute off despite Default-State On, while an empty
    // stored value leaves Solo at its default. Lower-case "on" still counts as on. Without
    // Remember-State, only the default decides.
    const Case cases[] = {
        { R"({ "Type": "Button", "Name": "Mute", "Remember-State": 1, "Default-State": "On" })", false }, // remembered "0"
        { R"({ "Type": "Button", "Name": "Solo", "Remember-State": 1, "Default-State": "on" })", true },  // remembered ""
        { R"({ "Type": "Button", "Name": "Solo", "Default-State": "Off" })", false },
    };

    for (const auto& c : cases)
    {
        TestView view;
        auto* button = build<ShapeButtonExt> (view, c.description);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getToggleState(), c.on) << c.description;
    }

    // A click saves the state, updates the setting and runs the method with the view.
    void* calledWith = nullptr;
    // The method is registered by name so the OnClick key can find it. It records its argument so
    // the test can check that the view was passed.
    MethodRepo::AddMethod ("ButtonTestClick", [&] (void* argument)
                           { calledWith = argument; });

    TestView view;
    auto* metronome = build<ShapeButtonExt> (view, R"({ "Type": "Button", "Name": "Metronome", "Setting": true, "Default-State": "On",
                                                       "Remember-State": 1, "Toggle": "true", "LoadingSpinner": true, "OnClick": "ButtonTestClick" })");
    ASSERT_NE (metronome, nullptr);
    // The settings manager is keyed by the 64-bit hash of the button name. "Setting": true
    // registers the button there with 1, taken from Default-State On.
    const auto key = juce::String ("Metronome").hashCode64();
    EXPECT_EQ (QvRepo::settingsManager->at (key), 1) << "registered with the initial state";

    metronome->triggerClick();
    // The click method is awaited by pumping the message loop until it has run or 1000 ms pass.
    // After a timeout the checks below still run, with calledWith null.
    TestSupport::pumpMessagesUntil ([&]
                                    { return calledWith != nullptr; },
                                    1000);
    EXPECT_EQ (calledWith, &view);
    // The click flips the toggle from on to off, and the registered setting follows it to 0.
    EXPECT_FALSE (metronome->getToggleState());
    EXPECT_EQ (QvRepo::settingsManager->at (key), 0);
    EXPECT_FALSE (metronome->isEnabled()) << "the spinner runs and the button waits";
    EXPECT_TRUE (metronome->isTimerRunning());

    // A fresh PropertiesFile with the same storage parameters reads the file itself, showing that
    // the state was saved and not only held in memory.
    juce::PropertiesFile reread (QvRepo::appProperties.getStorageParameters());
    EXPECT_EQ (reread.getValue ("Metronome"), "0");

    // Without a name the key is the default name.
    TestView unnamed;
    // The toggle starts off, so one click is expected to store "1" under "temp".
    build<ShapeButtonExt> (unnamed, R"({ "Type": "Button", "Remember-State": 1, "Toggle": "true", "OnClick": "Nothing" })")->triggerClick();
    TestSupport::pumpMessagesFor (50);
    EXPECT_EQ (juce::PropertiesFile (QvRepo::appProperties.getStorageParameters()).getValue ("temp"), "1");
}

TEST (ButtonCreator, ViewsEnableButtonsOnceTheirMandatoryInputsHoldText)
{
    UiContext context;
    ViewManager manager;
    TestView view;
    QvRepo::componentManager->AddComponents (&view, parseObject (R"({ "Component": [
        { "Type": "Input", "Name": "Email", "Width": 100, "Height": 30 },
        { "Type": "Input", "Name": "Password", "Width": 100, "Height": 30 },
        { "Type": "Button", "Name": "Login", "Option": "Require:Email~Password" } ] })"));
    // InitializeView links the Login button to the inputs named in its Require option. Both inputs
    // are empty at first, so the button starts disabled.
    manager.InitializeView (&view);

    auto* email = dynamic_cast<TextEditorExt*> (view.FindComponentByName ("Email"));
    auto* password = dynamic_cast<TextEditorExt*> (view.FindComponentByName ("Password"));
    auto* login = dynamic_cast<ShapeButtonExt*> (view.FindComponentByName ("Login"));
    ASSERT_TRUE (email != nullptr && password != nullptr && login != nullptr);

    // The button is enabled only while both inputs hold text. Clearing either input disables it
    // again, and refilling it re-enables the button.
    const std::tuple<TextEditorExt*, const char*, bool> steps[] = {
        { email, "me@example.com", false },
        { password, "secret", true },
        { email, "", false },
        { email, "again", true },
    };

    for (const auto& [input, text, enabled] : steps)
    {
        // Passing true sends the change notification the view listens for. The 20 ms pump gives
        // the update time to arrive before the check.
        input->setText (text, true);
        TestSupport::pumpMessagesFor (20);
        EXPECT_EQ (login->isEnabled(), enabled) << input->getName() << " = " << text;
    }
}

TEST (InputCreator, ReadsItsKeysWithTheirOrderEffects)
{
    UiContext context;

    // Order matters here too. With Multiline before Font-Height the editor stays single-line and
    // its font is 12 high instead of 14. A height of 40 gives a left indent of 10 and a top indent
    // of 12, top-left justification gives 8 and 5, and IndentX replaces the left indent.
    struct Case
    {
        const char* keys;
        std::function<void (TextEditorExt&)> check;
    };

    // Values are typed per key. Border-Radius takes only a named style value, so the number 10
    // leaves 0. Read-Only takes only a JSON true, while Enabled reacts only to the string "FALSE".
    // An empty Border-Opacity gives a fully transparent outline. The "bpm" restriction keeps "12."
    // from "12a.45", and "standard" caps the text at 256 characters.
    const Case cases[] = {
        { R"("Border-Radius": 10)", [] (auto& e)
          { EXPECT_EQ (e.cornerRadius, 0); } },
        { R"("Border-Radius": "InputBorderRadius")", [] (auto& e)
          { EXPECT_EQ (e.cornerRadius, 10); } },
        { R"("Border-Color": "#FFFFFF", "Border-Opacity": "")", [] (auto& e)
          { EXPECT_EQ (e.findColour (juce::TextEditor::outlineColourId).getAlpha(), 0); } },
        { R"("Border-Color": "#FFFFFF", "Border-Opacity": "InputBorderOpacity")", [] (auto& e)
          { EXPECT_NEAR (e.findColour (juce::TextEditor::outlineColourId).getFloatAlpha(), 0.1f, 0.01f); } },
        { R"("Background-Color": "InputBackgroundColor", "Background-Opacity": 0.5)", [] (auto& e)
          { EXPECT_NEAR (e.findColour (juce::TextEditor::backgroundColourId).getFloatAlpha(), 0.5f, 0.01f); } },
        { R"("Input-Restriction": "bpm")", [] (auto& e)
          { e.insertTextAtCaret ("12a.45"); EXPECT_EQ (e.getText(), "12."); } },
        { R"("Input-Restriction": "standard")", [] (auto& e)
          { e.insertTextAtCaret (juce::String::repeatedString ("x", 300)); EXPECT_EQ (e.getText().length(), 256); } },
        { R"("Multiline": 1, "Font-Height": 14)", [] (auto& e)
          { EXPECT_FALSE (e.isMultiLine()); EXPECT_FLOAT_EQ (e.getFont().getHeight(), 12.0f); } },
        { R"("Font-Height": 14, "Multiline": 1)", [] (auto& e)
          { EXPECT_TRUE (e.isMultiLine()); } },
        { R"("Height": 40)", [] (auto& e)
          { EXPECT_EQ (e.getLeftIndent(), 10); EXPECT_EQ (e.getTopIndent(), 12); } },
        { R"("Height": 40, "Justification": "top-left")", [] (auto& e)
          { EXPECT_EQ (e.getLeftIndent(), 8); EXPECT_EQ (e.getTopIndent(), 5); } },
        { R"("Height": 40, "IndentX": 3)", [] (auto& e)
          { EXPECT_EQ (e.getLeftIndent(), 3); } },
        { R"("Read-Only": true)", [] (auto& e)
          { EXPECT_TRUE (e.isReadOnly()); } },
        { R"("Read-Only": "true")", [] (auto& e)
          { EXPECT_FALSE (e.isReadOnly()); } },
        { R"("Enabled": false)", [] (auto& e)
          { EXPECT_TRUE (e.isEnabled()); } },
        { R"("Enabled": "FALSE")", [] (auto& e)
          { EXPECT_FALSE (e.isEnabled()); } },
        { R"("Option": "password")", [] (auto& e)
          { EXPECT_EQ (e.getPasswordCharacter(), (juce::juce_wchar) 0x2022); } },
        { R"("Hint": "Your e-mail", "Text": "x")", [] (auto& e)
          { EXPECT_EQ (e.hint, "Your e-mail"); EXPECT_EQ (e.getText(), "x"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.keys);
        TestView view;
        auto* editor = build<TextEditorExt> (view, juce::String ("{ \"Type\": \"Input\", \"Name\": \"Field\", ") + c.keys + " }");
        ASSERT_NE (editor, nullptr);
        // Every input name gets the prefix "Input.", so Field becomes Input.Field.
        EXPECT_EQ (editor->getName(), "Input.Field");
        c.check (*editor);
    }

    // A "~" in the name appends a fresh identifier on every build.
    TestView view;
    // Both editors go into one view. Because build compares counts, the second call still returns
    // the newer editor.
    auto* first = build<TextEditorExt> (view, R"({ "Type": "Input", "Name": "Row~" })");
    auto* second = build<TextEditorExt> (view, R"({ "Type": "Input", "Name": "Row~" })");
    EXPECT_TRUE (first->getName().startsWith ("Input.Row~"));
    // The identifier adds 36 characters after the "~".
    EXPECT_EQ (first->getName().length(), juce::String ("Input.Row~").length() + 36);
    EXPECT_NE (first->getName(), second->getName());
}

TEST (InputCreator, RunsItsChangeAndEnterMethodsWithTheText)
{
    UiContext context;
    juce::StringArray calls;
    // The method receives a pointer to a juce::String holding the input's text.
    MethodRepo::AddMethod ("InputTestMethod", [&] (void* text)
                           { calls.add (*static_cast<juce::String*> (text)); });

    struct Case
    {
        const char* description;
        // Counts the method runs during the build and the 30 ms pump after it. The BPM case
        // expects none, even with OnChange before Text.
        int callsAfterBuild;
    };

    // "OnChange" before "Text": the build's own change runs the method once, later.
    const Case cases[] = {
        { R"({ "Type": "Input", "Name": "A", "OnChange": "InputTestMethod", "Text": "start" })", 1 },
        { R"({ "Type": "Input", "Name": "A", "Text": "start", "OnChange": "InputTestMethod" })", 0 },
        { R"({ "Type": "Input", "Name": "BPM", "OnChange": "InputTestMethod", "Text": "120" })", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Calls are cleared per case so counts from earlier cases do not accumulate.
        calls.clear();
        TestView view;
        build<TextEditorExt> (view, c.description);
        TestSupport::pumpMessagesFor (30);
        EXPECT_EQ (calls.size(), c.callsAfterBuild);
    }

    // A delay only records the time and (re)starts the timer.
    {
        calls.clear();
        TestView view;
        // The 500 ms delay exceeds the 30 ms pumped below, so the method must not have run yet
        // when the checks execute.
        auto* delayed = build<TextEditorExt> (view, R"({ "Type": "Input", "OnChange": "InputTestMethod", "OnChangeTimer": 500 })");
        delayed->setText ("abc", true);
        TestSupport::pumpMessagesFor (30);
        EXPECT_TRUE (calls.isEmpty());
        EXPECT_TRUE (delayed->isTimerRunning());
        EXPECT_GT (delayed->lastChangeMs, 0);
    }

    // The enter handler passes the text as it was before the input was cleared.
    calls.clear();
    TestView view;
    auto* chat = build<TextEditorExt> (view, R"({ "Type": "Input", "ClearInputOnEnter": true, "OnEnter": "InputTestMethod" })");
    // Passing false sends no change message, so only the enter callback can run the method.
    chat->setText ("hello", false);
    ASSERT_TRUE (chat->onEnterCallback != nullptr);
    // The callback is invoked directly, without simulating a key press.
    chat->onEnterCallback();
    EXPECT_EQ (calls, juce::StringArray ("hello"));
    // The method already received "hello", so clearing happens after it runs, not before.
    EXPECT_TRUE (chat->isEmpty());
}

} // namespace button_input_creator_tests
} // namespace
