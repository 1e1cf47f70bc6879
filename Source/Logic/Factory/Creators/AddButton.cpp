#include "Logic/Factory/Creators/AddButton.h"

#include "Components/ShapeButtonExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/ViewComponent.h"

namespace
{
// The spinner animation's frame interval after a click.
constexpr int spinnerIntervalMs = 16;

// Remembered toggle states are stored under the component name after its first point.
juce::String getSettingsKey (const juce::Component& button)
{
    const auto name = button.getName();
    return name.containsChar ('.') ? name.fromFirstOccurrenceOf (".", false, false) : name;
}

void installClickHandler (ShapeButtonExt& button, ViewComponent* view)
{
    juce::Component::SafePointer<ShapeButtonExt> safeButton (&button);
    juce::Component::SafePointer<ViewComponent> safeView (view);

    // Runs after JUCE has applied the click's toggle.
    button.onClick = [safeButton, safeView]
    {
        auto* self = safeButton.getComponent();

        if (self == nullptr)
            return;

        if (self->showSpinner)
        {
            self->startTimer (spinnerIntervalMs);
            self->setEnabled (false);
        }

        if (self->rememberState)
        {
            if (auto* settings = QvRepo::appProperties.getUserSettings())
            {
                settings->setValue (getSettingsKey (*self), self->getToggleState());
                settings->saveIfNeeded();
            }

            QvRepo::appProperties.closeFiles();
        }

        if (self->isSetting && QvRepo::settingsManager != nullptr)
            (*QvRepo::settingsManager)[getSettingsKey (*self).hashCode64()] = self->getToggleState() ? 1 : 0;

        if (self->onClickMethod)
            self->onClickMethod (safeView.getComponent());
    };
}

// What a button's own keys gather before the button is finished.
struct ButtonBuild
{
    ButtonBuild (ComponentManager& m, ShapeButtonExt& b, ViewComponent* v, StyleManager* s)
        : manager (m)
        , button (b)
        , view (v)
        , styles (s)
        , font (getFont ("AvenirBook"))
        , carriedHeight ((int) font.getHeight())
    {
    }

    ComponentManager& manager;
    ShapeButtonExt& button;
    ViewComponent* view;
    StyleManager* styles;
    juce::Font font;
    int carriedHeight;
    juce::Colour colour, disabledFontColour, toggleColour;
    juce::String rawName;
    ComponentManager::Icon icon;
    bool drawOutline = false, defaultOn = false, isSetting = false, hasToggleColour = false;
    float borderOpacity = 1.0f, disabledFontOpacity = 1.0f, backgroundOpacity = 1.0f;
    int cornerRadius = 0;

    // An opacity given as a global property or as a number; an empty text keeps `current`.
    float readOpacity (const juce::var& value, float current) const
    {
        const auto text = manager.GetGlobalOrLiteralText (value);
        return text.isNotEmpty() ? text.getFloatValue() : current;
    }

    juce::Font getFont (const char* name) const { return styles != nullptr ? styles->GetFont (name) : juce::Font(); }
};

// "Option": "Checkbox", or "Require:First~Second" (inputs that must hold text first).
void applyOption (ButtonBuild& b, const juce::String& text)
{
    auto& button = b.button;

    if (text.equalsIgnoreCase ("Checkbox"))
    {
        button.checkIcon = b.manager.FindSVG ("Check");
        const auto primary = b.styles != nullptr ? b.styles->GetProperty ("Global", "PrimaryButtonColor").toString() : juce::String();
        button.checkColour = juce::Colour::fromString ("FF" + primary);
        button.isCheckbox = true;
        button.setClickingTogglesState (true);
        return;
    }

    if (! text.containsChar (':'))
        return;

    juce::StringArray parts;
    parts.addTokens (text, ":", "");

    if (! parts[0].equalsIgnoreCase ("Require"))
        return;

    juce::StringArray fields;
    fields.addTokens (parts[1], "~", "");

    for (const auto& field : fields)
    {
        if (field.isEmpty())
            continue;

        button.AddMandatoryField (field);
        button.setEnabled (false);
    }
}

using KeySetter = void (*) (ButtonBuild&, const juce::var& value, const juce::String& text);

struct ButtonKey
{
    const char* key;
    KeySetter apply;
};

// A button's own keys (the common attribute pass reads the shared ones). Each property of a
// description is applied in the description's order, so where two keys write the same thing the
// later one in the description wins, whatever the order here:
//   "Text" and "Font-Color" both set the font colour; "Font-Color" and "Toggle-Text-Color" the
//   toggled text colour; "Font-Height" sets the height that "Font-Weight" gives its new font
//   (without the adjustment), and "Font-Weight" replaces the font "Font-Height" sized;
//   "Toggle", "LoadingSpinner" and "Option": "Checkbox" all set whether a click toggles.
const ButtonKey buttonKeys[] = {
    { "Name", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      {
          b.rawName = text;
          b.button.setName ("Button." + text);
      } },
    { "Text", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      {
          b.button.buttonText = text;
          b.button.fontColour = juce::Colours::white;
          b.button.hasFontColour = true;
      } },
    { "Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.colour = b.manager.ParseColour (text); } },
    { "DrawOutline", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.drawOutline = text == "1"; } },
    { "Icon", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.icon = b.manager.ParseIcon (&b.manager, value.getDynamicObject()); } },
    { "Remember-State", [] (ButtonBuild& b, const juce::var&, const juce::String&)
      { b.button.rememberState = true; } },
    { "Tooltip", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.setTooltip (text); } },
    { "Default-State", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.defaultOn = text.equalsIgnoreCase ("On"); } },
    { "Disabled-Font-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.disabledFontColour = b.manager.ParseColour (text); } },
    { "Border-Opacity", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.borderOpacity = b.readOpacity (value, b.borderOpacity); } },
    { "Disabled-Font-Opacity", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.disabledFontOpacity = b.readOpacity (value, b.disabledFontOpacity); } },
    { "Background-Opacity", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.backgroundOpacity = b.readOpacity (value, b.backgroundOpacity); } },
    { "Border-Radius", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.cornerRadius = ComponentManager::ToInteger (b.manager.GetGlobalOrLiteralText (value)); } },
    { "FillButton", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.fillButton = text.equalsIgnoreCase ("true"); } },
    { "Font-Height", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      {
          b.carriedHeight = ComponentManager::ToInteger (value);
          b.font.setHeight ((float) (b.carriedHeight - ComponentManager::appleFontHeightAdj));
          b.button.fontHeight = b.carriedHeight;
      } },
    { "Font-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      {
          b.button.fontColour = b.manager.ParseColour (text);
          b.button.hasFontColour = true;
          b.button.toggleTextColour = b.button.fontColour;
      } },
    { "Spinner-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.spinnerColour = b.manager.ParseColour (text); } },
    { "Outline-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.outlineColour = b.manager.ParseColour (text); } },
    { "Font-Weight", [] (ButtonBuild& b, const juce::var&, const juce::String&)
      {
          b.font = b.getFont ("AvenirMedium");
          b.font.setHeight ((float) b.carriedHeight);
      } },
    { "Setting", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.isSetting = (bool) value; } },
    { "LoadingSpinner", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      {
          b.button.showSpinner = (bool) value;

          if (b.button.showSpinner)
              b.button.setClickingTogglesState (true);
      } },
    { "OnClick", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      {
          b.button.onClickMethod = MethodRepo::FindMethod (text);
          installClickHandler (b.button, b.view);
      } },
    { "Error-Component", [] (ButtonBuild& b, const juce::var& value, const juce::String&)
      { b.button.errorComponentName = b.manager.ParseValue (value).toString(); } },
    { "Font-Alignment", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      {
          if (text.equalsIgnoreCase ("Left"))
              b.button.textJustification = juce::Justification::left;
      } },
    { "Toggle", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.setClickingTogglesState (text.equalsIgnoreCase ("true")); } },
    { "Toggle-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      {
          b.toggleColour = b.manager.ParseColour (text);
          b.hasToggleColour = true;
      } },
    { "Toggle-Icon-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.toggleIconColour = b.manager.ParseColour (text); } },
    { "Toggle-Text-Color", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { b.button.toggleTextColour = b.manager.ParseColour (text); } },
    { "Option", [] (ButtonBuild& b, const juce::var&, const juce::String& text)
      { applyOption (b, text); } },
};

// Keys compare ignoring case; a key the table lacks is left to the common attribute pass.
const ButtonKey* findButtonKey (const juce::String& key)
{
    for (const auto& entry : buttonKeys)
        if (key.equalsIgnoreCase (entry.key))
            return &entry;

    return nullptr;
}
} // namespace

juce::Component* Creators::AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent,
                                      ComponentManager::Description description)
{
    auto button = std::make_unique<ShapeButtonExt> ("temp", juce::Colours::white, juce::Colours::white);

    ButtonBuild b (*manager, *button, view, QvRepo::styleManager.get());

    const auto attributes = manager->ParseCommonAttributes (manager, button.get(), view, description);

    if (description != nullptr)
        for (const auto& property : description->getProperties())
            if (const auto* entry = findButtonKey (property.name.toString()))
                entry->apply (b, property.value, property.value.toString());

    const auto bounds = attributes.bounds.toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), (float) b.cornerRadius, (float) b.cornerRadius);

    button->cornerRadius = (float) b.cornerRadius;
    button->outlineColour = button->outlineColour.withAlpha (b.borderOpacity);
    button->setShape (shape, true, true, false);
    button->SetShapeColor (b.colour.darker (0.2f).withAlpha (b.backgroundOpacity),
                           b.hasToggleColour ? b.toggleColour : b.colour.withAlpha (b.backgroundOpacity));
    button->drawOutline = b.drawOutline;
    button->font = b.font;
    button->disabledFontColour = b.disabledFontColour.withAlpha (b.disabledFontOpacity);
    button->icon = b.icon.icon;
    button->toggleIcon = b.icon.toggleIcon;
    button->iconBounds = b.icon.iconBounds;
    button->textBounds = b.icon.textBounds;
    button->groupName = attributes.group;
    button->setToggleState (b.defaultOn, juce::dontSendNotification);

    if (button->rememberState)
    {
        if (auto* settings = QvRepo::appProperties.getUserSettings())
        {
            const auto remembered = settings->getValue (getSettingsKey (*button));

            if (remembered.isNotEmpty())
                button->setToggleState (remembered.getIntValue() == 1, juce::dontSendNotification);
        }

        QvRepo::appProperties.closeFiles();
    }

    if (b.isSetting)
    {
        button->isSetting = true;

        if (QvRepo::settingsManager != nullptr)
            (*QvRepo::settingsManager)[b.rawName.hashCode64()] = button->getToggleState() ? 1 : 0;
    }

    return ComponentManager::BindComponentToParent (manager, view, parent, std::move (button), true);
}
