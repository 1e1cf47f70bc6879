#include "Logic/Factory/Creators/AddInput.h"

#include "Components/TextEditorExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Styles/StyleManager.h"
#include "Logic/Text/Uuid.h"
#include "Views/ViewComponent.h"

namespace
{
// The delayed change path polls at this interval; the editor's timer does the rest.
constexpr int changeTimerIntervalMs = 50;
constexpr int maximumLength = 256;

// The global property's text read as a number, or the value itself read as a number.
float readNumber (const juce::var& value)
{
    const auto global = QvRepo::styleManager != nullptr ? QvRepo::styleManager->GetProperty ("Global", value.toString()).toString()
                                                        : juce::String();
    return global.isNotEmpty() ? global.getFloatValue() : value.toString().getFloatValue();
}

void installChangeHandler (TextEditorExt& editor, const juce::String& methodName)
{
    juce::Component::SafePointer<TextEditorExt> safeEditor (&editor);

    editor.onTextChange = [safeEditor, methodName]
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
            self->startTimer (changeTimerIntervalMs);
            return;
        }

        if (auto method = MethodRepo::FindMethod (methodName); method && self->getName() != "Input.BPM")
        {
            auto text = self->getText();
            method (&text);
        }
    };
}

std::function<void()> makeEnterHandler (TextEditorExt& editor, const juce::String& methodName)
{
    juce::Component::SafePointer<TextEditorExt> safeEditor (&editor);

    return [safeEditor, methodName]
    {
        auto* self = safeEditor.getComponent();
        auto method = MethodRepo::FindMethod (methodName);

        if (self == nullptr || ! method)
            return;

        auto text = self->getText();

        if (self->clearInputOnEnter)
        {
            self->clear();
            self->grabKeyboardFocus();
        }

        method (&text);
    };
}
} // namespace

juce::Component* Creators::AddInput (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description)
{
    if (view == nullptr || description == nullptr)
        return nullptr;

    auto editor = std::make_unique<TextEditorExt>();
    editor->findMethod = MethodRepo::FindMethod;
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentWhite);

    auto* styles = QvRepo::styleManager.get();
    auto font = (styles != nullptr ? styles->GetFont ("AvenirBook") : juce::Font()).withHeight (15.0f);
    juce::Colour backgroundColour, borderColour;
    bool enabled = true, topLeft = false;
    int indentX = 10;
    float borderOpacity = 1.0f, backgroundOpacity = 1.0f;

    manager->ParseCommonAttributes (manager, editor.get(), view, description);
    editor->setInputRestrictions (maximumLength, {});

    for (const auto& property : description->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;
        const auto text = value.toString();

        if (key.equalsIgnoreCase ("Name"))
        {
            // A "~" asks for a name of its own on every build.
            auto name = "Input." + text;

            if (text.containsChar ('~'))
                name += juce::String (uuidxx::uuid::Generatev4().ToString (false));

            editor->setName (name);
        }
        else if (key.equalsIgnoreCase ("Text"))
            editor->setText (text, true);
        else if (key.equalsIgnoreCase ("Hint"))
            editor->hint = text;
        else if (key.equalsIgnoreCase ("Justification"))
            topLeft = text.equalsIgnoreCase ("Top-Left");
        else if (key.equalsIgnoreCase ("Multiline"))
        {
            editor->setMultiLine (true, true);
            editor->setScrollbarsShown (true);
        }
        else if (key.equalsIgnoreCase ("Enabled"))
            enabled = ! text.equalsIgnoreCase ("false");
        else if (key.equalsIgnoreCase ("OnChangeTimer"))
            editor->onChangeDelay = value;
        else if (key.equalsIgnoreCase ("OnChange-Minimum-Length"))
            editor->onChangeMinimumLength = ComponentManager::ToInteger (value);
        else if (key.equalsIgnoreCase ("OnChange"))
        {
            editor->onChangeMethodName = text;
            installChangeHandler (*editor, text);
        }
        else if (key.equalsIgnoreCase ("ClearInputOnEnter"))
            editor->clearInputOnEnter = value;
        else if (key.equalsIgnoreCase ("OnEnter"))
            editor->onEnterCallback = makeEnterHandler (*editor, text);
        else if (key.equalsIgnoreCase ("Read-Only"))
            editor->setReadOnly (text == "1");
        else if (key.equalsIgnoreCase ("IndentX"))
            indentX = ComponentManager::ToInteger (value);
        else if (key.equalsIgnoreCase ("Font-Height"))
        {
            editor->setMultiLine (false, true);
            font.setHeight ((float) (ComponentManager::ToInteger (value) - ComponentManager::appleFontHeightAdj));
        }
        else if (key.equalsIgnoreCase ("Input-Restriction"))
        {
            if (text.equalsIgnoreCase ("BPM"))
                editor->setInputRestrictions (3, "1234567890.");
        }
        else if (key.equalsIgnoreCase ("Border-Color"))
            borderColour = manager->ParseColour (text);
        else if (key.equalsIgnoreCase ("Border-Radius"))
            editor->cornerRadius = styles != nullptr ? ComponentManager::ToInteger (styles->GetProperty ("Global", text).toString()) : 0;
        else if (key.equalsIgnoreCase ("Border-Opacity"))
            borderOpacity = readNumber (value);
        else if (key.equalsIgnoreCase ("Background-Color"))
            backgroundColour = manager->ParseColour (text);
        else if (key.equalsIgnoreCase ("Background-Opacity"))
            backgroundOpacity = readNumber (value);
        else if (key.equalsIgnoreCase ("Option"))
        {
            if (text.equalsIgnoreCase ("Password"))
                editor->setPasswordCharacter ((juce::juce_wchar) 0x2022);
        }
    }

    editor->setColour (juce::TextEditor::outlineColourId, borderColour.withAlpha (borderOpacity));
    editor->setColour (juce::TextEditor::backgroundColourId, backgroundColour.withAlpha (backgroundOpacity));
    editor->setFont (font);
    editor->applyFontToAllText (font);
    editor->addListener (editor.get());
    editor->setEnabled (enabled);
    manager->BindSize (editor.get(), view, description);

    if (topLeft)
        editor->setIndents (8, 5);
    else
        editor->setIndents (indentX, (int) ((float) (editor->getHeight() / 2) - font.getHeight() / 2.0f));

    auto* target = parent != nullptr ? parent : static_cast<juce::Component*> (view);
    target->addAndMakeVisible (editor.get());
    view->components.push_back (std::move (editor));
    return nullptr;
}
