/*
 * Builds a TextEditorExt from a description. AddInput first runs the common attribute pass, then
 * the input's key table. Its handlers either set the editor directly or collect colours,
 * opacities, font and indent in an InputBuild. Once every key has run, the gathered values are
 * applied and the size is bound. The indents come last because the vertical indent reads the bound
 * height. "OnChange" and "OnEnter" install callbacks that hold the editor through a SafePointer,
 * look up the named method when they fire, and pass it a pointer to a copy of the editor's text.
 */
#include "Logic/Factory/Creators/AddInput.h"

#include "Components/TextEditorExt.h"
#include "Logic/Factory/KeyTable.h"
#include "Logic/Text/Uuid.h"
#include "Views/ViewComponent.h"

namespace
{
// The delayed change path polls at this interval; the editor's timer does the rest.
constexpr int changeTimerIntervalMs = 50;
// The default length cap. It is set before the keys run so that "Input-Restriction" can replace
// it.
constexpr int maximumLength = 256;

// The global property's text read as a number, or the value itself read as a number.
float readNumber (const ComponentManager& manager, const juce::var& value)
{
    const auto global = manager.GetGlobalProperty (value.toString()).toString();
    // For example, a value naming a global whose text is "0.4" gives 0.4. If that global's text is
    // empty, the value's own text is read instead: "0.7" gives 0.7 and a word gives 0.
    return global.isNotEmpty() ? global.getFloatValue() : value.toString().getFloatValue();
}

void installChangeHandler (TextEditorExt& editor, const juce::String& methodName, BuildContext::MethodLookup findMethod)
{
    // The callback can outlive the editor, so it holds a SafePointer and checks it on every
    // change.
    juce::Component::SafePointer<TextEditorExt> safeEditor (&editor);

    editor.onTextChange = [safeEditor, methodName, findMethod]
    {
        auto* self = safeEditor.getComponent();

        if (self == nullptr)
            return;

        // With a delay the editor's timer decides when the method runs.
        if (self->onChangeDelay > 0)
        {
            // Wraps modulo 2^32 like the editor's own reading of the counter; a plain (int)
            // of the counter is undefined once the machine has been up for 24.8 days.
            self->lastChangeMs = (int) (juce::uint32) (juce::int64) juce::Time::getMillisecondCounterHiRes();
            // Each change records its time afresh, and startTimer restarts the poll, so the
            // editor's timer measures from the latest keystroke.
            self->startTimer (changeTimerIntervalMs);
            return;
        }

        if (findMethod == nullptr)
            return;

        // An editor named "Input.BPM", i.e. a "Name" of "BPM" without "~", never runs its method
        // on an undelayed change.
        if (auto method = findMethod (methodName); method && self->getName() != "Input.BPM")
        {
            auto text = self->getText();
            // The method receives the address of a local copy, which stays valid only for the
            // duration of the call.
            method (&text);
        }
    };
}

std::function<void()> makeEnterHandler (TextEditorExt& editor, const juce::String& methodName, BuildContext::MethodLookup findMethod)
{
    juce::Component::SafePointer<TextEditorExt> safeEditor (&editor);

    return [safeEditor, methodName, findMethod]
    {
        auto* self = safeEditor.getComponent();
        // The method is looked up on every Enter press, so a missing lookup or unknown name just
        // makes Enter do nothing.
        auto method = findMethod != nullptr ? findMethod (methodName) : MethodRepo::Method();

        if (self == nullptr || ! method)
            return;

        // The text is copied before any clearing, so the method still receives what was entered.
        auto text = self->getText();

        if (self->clearInputOnEnter)
        {
            self->clear();
            // Focus returns to the cleared editor so the next entry can be typed straight away.
            self->grabKeyboardFocus();
        }

        method (&text);
    };
}
// What an input's keys gather before the input is finished.
struct InputBuild
{
    ComponentManager& manager;
    TextEditorExt& editor;
    juce::Font font;
    juce::Colour backgroundColour {}, borderColour {};
    bool enabled = true, topLeft = false;
    // The horizontal indent used unless "Justification" is "Top-Left", which uses a fixed 8 and 5
    // instead.
    int indentX = 10;
    float borderOpacity = 1.0f, backgroundOpacity = 1.0f;
};

using Kind = DescriptionKey::Kind;

// An input's own keys, read after the common attribute pass, whose record it does not use.
const KeyTable<InputBuild> inputKeys {
    { "Name", Kind::text, [] (InputBuild& b, const juce::var& value)
      {
          // A "~" asks for a name of its own on every build.
          const auto text = value.toString();
          auto name = "Input." + text;

          if (text.containsChar ('~'))
              name += juce::String (uuidxx::uuid::Generatev4().ToString (false));

          b.editor.setName (name);
      } },
    { "Text", Kind::text, [] (InputBuild& b, const juce::var& value)
      { b.editor.setText (value.toString(), true); } },
    { "Hint", Kind::text, [] (InputBuild& b, const juce::var& value)
      { b.editor.hint = value.toString(); } },
    { "Justification", Kind::text, [] (InputBuild& b, const juce::var& value)
      { b.topLeft = value.toString().equalsIgnoreCase ("Top-Left"); } },
    { "Multiline", Kind::flag, [] (InputBuild& b, const juce::var&)
      {
          // Turns on word wrap along with multiple lines, and shows scrollbars for text that
          // overflows.
          b.editor.setMultiLine (true, true);
          b.editor.setScrollbarsShown (true);
      } },
    { "Enabled", Kind::text, [] (InputBuild& b, const juce::var& value)
      { b.enabled = ! value.toString().equalsIgnoreCase ("false"); } },
    { "OnChangeTimer", Kind::number, [] (InputBuild& b, const juce::var& value)
      { b.editor.onChangeDelay = value; } },
    { "OnChange-Minimum-Length", Kind::number, [] (InputBuild& b, const juce::var& value)
      { b.editor.onChangeMinimumLength = ComponentManager::ToInteger (value); } },
    { "OnChange", Kind::text, [] (InputBuild& b, const juce::var& value)
      {
          b.editor.onChangeMethodName = value.toString();
          installChangeHandler (b.editor, value.toString(), b.manager.getContext().findMethod);
      } },
    { "ClearInputOnEnter", Kind::flag, [] (InputBuild& b, const juce::var& value)
      { b.editor.clearInputOnEnter = value; } },
    { "OnEnter", Kind::text, [] (InputBuild& b, const juce::var& value)
      { b.editor.onEnterCallback = makeEnterHandler (b.editor, value.toString(), b.manager.getContext().findMethod); } },
    { "Read-Only", Kind::text, [] (InputBuild& b, const juce::var& value)
      { b.editor.setReadOnly (value.toString() == "1"); } },
    { "IndentX", Kind::number, [] (InputBuild& b, const juce::var& value)
      { b.indentX = ComponentManager::ToInteger (value); } },
    { "Font-Height", Kind::number, [] (InputBuild& b, const juce::var& value)
      {
          // Turns multiline off, so if "Multiline" is also given, whichever handler runs later
          // decides.
          b.editor.setMultiLine (false, true);
          // The given height minus appleFontHeightAdj, in whole numbers; only the font in
          // InputBuild changes here.
          b.font.setHeight ((float) (ComponentManager::ToInteger (value) - ComponentManager::appleFontHeightAdj));
      } },
    { "Input-Restriction", Kind::text, [] (InputBuild& b, const juce::var& value)
      {
          if (value.toString().equalsIgnoreCase ("BPM"))
              b.editor.setInputRestrictions (3, "1234567890.");
      } },
    { "Border-Color", Kind::colour, [] (InputBuild& b, const juce::var& value)
      { b.borderColour = b.manager.ParseColour (value.toString()); } },
    // Only a global property's value: a plain number reads as 0.
    { "Border-Radius", Kind::number, [] (InputBuild& b, const juce::var& value)
      { b.editor.cornerRadius = ComponentManager::ToInteger (b.manager.GetGlobalProperty (value.toString()).toString()); } },
    { "Border-Opacity", Kind::number, [] (InputBuild& b, const juce::var& value)
      { b.borderOpacity = readNumber (b.manager, value); } },
    { "Background-Color", Kind::colour, [] (InputBuild& b, const juce::var& value)
      { b.backgroundColour = b.manager.ParseColour (value.toString()); } },
    { "Background-Opacity", Kind::number, [] (InputBuild& b, const juce::var& value)
      { b.backgroundOpacity = readNumber (b.manager, value); } },
    { "Option", Kind::text, [] (InputBuild& b, const juce::var& value)
      {
          if (value.toString().equalsIgnoreCase ("Password"))
              b.editor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
      } },
};
} // namespace

std::vector<DescriptionKey> Creators::InputKeys()
{
    return inputKeys.keys();
}

juce::Component* Creators::AddInput (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description)
{
    if (view == nullptr || description == nullptr)
        return nullptr;

    auto editor = std::make_unique<TextEditorExt>();
    editor->findMethod = manager->getContext().findMethod;
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);

    InputBuild b { *manager, *editor, manager->GetFont ("AvenirBook").withHeight (15.0f) };

    manager->ParseCommonAttributes (manager, editor.get(), view, description);
    // Set before the keys so that "Input-Restriction" can override it; setting it after the keys
    // would undo that override.
    editor->setInputRestrictions (maximumLength, {});
    inputKeys.apply (b, *description);

    editor->setColour (juce::TextEditor::outlineColourId, b.borderColour.withAlpha (b.borderOpacity));
    editor->setColour (juce::TextEditor::backgroundColourId, b.backgroundColour.withAlpha (b.backgroundOpacity));
    editor->setFont (b.font);
    // setFont affects only text added later, so applyFontToAllText restyles whatever "Text"
    // already put in.
    editor->applyFontToAllText (b.font);
    editor->addListener (editor.get());
    editor->setEnabled (b.enabled);
    // The indent below reads getHeight, so the size must be bound first.
    manager->BindSize (editor.get(), view, description);

    if (b.topLeft)
        editor->setIndents (8, 5);
    else
        editor->setIndents (b.indentX, (int) ((float) (editor->getHeight() / 2) - b.font.getHeight() / 2.0f));

    auto* target = parent != nullptr ? parent : static_cast<juce::Component*> (view);
    target->addAndMakeVisible (editor.get());
    view->components.push_back (std::move (editor));
    // Returns null: the editor belongs to the view's component list, and the caller gets no
    // pointer.
    return nullptr;
}
