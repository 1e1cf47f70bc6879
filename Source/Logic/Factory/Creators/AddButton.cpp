/*
 * Builds a shape button from a description. A fresh ShapeButtonExt first goes through the
 * factory's common attribute pass, then the button's own key table is applied, in description
 * order, to a ButtonBuild scratch record and to the button itself. The record then sets the
 * button's rounded shape, colours, font, icons and default toggle state; a remembered state from
 * the user settings can override that state, and a "Setting" button records it in the settings
 * map. Only the "OnClick" key installs the click handler, which starts the spinner, saves toggle
 * states and runs the named method. The finished button goes to BindComponentToParent.
 */
#include "Logic/Factory/Creators/AddButton.h"

#include "Components/ShapeButtonExt.h"
#include "Logic/Factory/KeyTable.h"
#include "Views/ViewComponent.h"

namespace
{
// The spinner animation's frame interval after a click.
constexpr int spinnerIntervalMs = 16;

// Remembered toggle states are stored under the component name after its first point.
juce::String getSettingsKey (const juce::Component& button)
{
    // "Button.Mute" gives "Mute" and "Button.a.b" gives "a.b"; a name without a point is used
    // whole. Because "Name" sets "Button." plus the raw name, this key equals the rawName that the
    // build records under.
    const auto name = button.getName();
    return name.containsChar ('.') ? name.fromFirstOccurrenceOf (".", false, false) : name;
}

void installClickHandler (ShapeButtonExt& button, ViewComponent* view, const BuildContext& context)
{
    // SafePointers let the handler outlive its targets: a deleted button makes it return at once,
    // and a deleted view reaches the method as null.
    juce::Component::SafePointer<ShapeButtonExt> safeButton (&button);
    juce::Component::SafePointer<ViewComponent> safeView (view);
    // The settings objects are captured as raw pointers, so they must stay valid as long as the
    // button can be clicked.
    auto* userSettings = context.userSettings;
    auto* settingsMap = context.settings;

    // Runs after JUCE has applied the click's toggle.
    button.onClick = [safeButton, safeView, userSettings, settingsMap]
    {
        auto* self = safeButton.getComponent();

        if (self == nullptr)
            return;

        // The button is disabled once its spinner timer starts, so it takes no further clicks
        // while the spinner runs.
        if (self->showSpinner)
        {
            self->startTimer (spinnerIntervalMs);
            self->setEnabled (false);
        }

        // The toggle state is written and saved on every click, then the settings files are closed
        // again, as the build does after reading them.
        if (self->rememberState && userSettings != nullptr)
        {
            if (auto* settings = userSettings->getUserSettings())
            {
                settings->setValue (getSettingsKey (*self), self->getToggleState());
                settings->saveIfNeeded();
            }

            userSettings->closeFiles();
        }

        // Stored as 1 or 0 under the 64-bit hash of the settings key.
        if (self->isSetting && settingsMap != nullptr)
            (*settingsMap)[getSettingsKey (*self).hashCode64()] = self->getToggleState() ? 1 : 0;

        // The named method runs last, after every state has been stored.
        if (self->onClickMethod)
            self->onClickMethod (safeView.getComponent());
    };
}

// What a button's own keys gather before the button is finished.
struct ButtonBuild
{
    // The font starts as "AvenirBook" and carriedHeight as its height, so a "Font-Weight" without
    // a "Font-Height" keeps that height.
    ButtonBuild (ComponentManager& m, ShapeButtonExt& b, ViewComponent* v)
        : manager (m)
        , button (b)
        , view (v)
        , font (m.GetFont ("AvenirBook"))
        , carriedHeight ((int) font.getHeight())
    {
    }

    ComponentManager& manager;
    ShapeButtonExt& button;
    ViewComponent* view;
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
        // The value may name a global property; "0.5" gives 0.5, text that is not a number gives
        // 0, and an empty text keeps the current opacity.
        const auto text = manager.GetGlobalOrLiteralText (value);
        return text.isNotEmpty() ? text.getFloatValue() : current;
    }
};

// "Option": "Checkbox", or "Require:First~Second" (inputs that must hold text first).
void applyOption (ButtonBuild& b, const juce::String& text)
{
    auto& button = b.button;

    // A checkbox toggles on click and paints the "Check" icon in the global primary button colour;
    // the text is compared ignoring case.
    if (text.equalsIgnoreCase ("Checkbox"))
    {
        button.checkIcon = b.manager.FindSVG ("Check");
        const auto primary = b.manager.GetGlobalProperty ("PrimaryButtonColor").toString();
        button.checkColour = juce::Colour::fromString ("FF" + primary);
        button.isCheckbox = true;
        button.setClickingTogglesState (true);
        return;
    }

    // Texts without a colon, and prefixes other than "Require" in any case, are ignored.
    if (! text.containsChar (':'))
        return;

    juce::StringArray parts;
    parts.addTokens (text, ":", "");

    if (! parts[0].equalsIgnoreCase ("Require"))
        return;

    juce::StringArray fields;
    // "Require:Email~Password" adds two mandatory fields and disables the button; "Require:" adds
    // none, and empty pieces such as the middle one in "A~~B" are skipped.
    fields.addTokens (parts[1], "~", "");

    for (const auto& field : fields)
    {
        if (field.isEmpty())
            continue;

        button.AddMandatoryField (field);
        // The button starts disabled only when at least one field was added.
        button.setEnabled (false);
    }
}

using Kind = DescriptionKey::Kind;

// A button's own keys (the common attribute pass reads the shared ones). Where two keys write
// the same thing, the later one in the description wins, whatever the order here:
//   "Text" and "Font-Color" both set the font colour; "Font-Color" and "Toggle-Text-Color" the
//   toggled text colour; "Font-Height" sets the height that "Font-Weight" gives its new font
//   (without the adjustment), and "Font-Weight" replaces the font "Font-Height" sized;
//   "Toggle", "LoadingSpinner" and "Option": "Checkbox" all set whether a click toggles.
const KeyTable<ButtonBuild> buttonKeys {
    { "Name", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      {
          // rawName keeps the name without its prefix; the build records a setting under its hash.
          b.rawName = value.toString();
          b.button.setName ("Button." + b.rawName);
      } },
    { "Text", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      {
          // Text also sets a white font colour, which a later "Font-Color" overrides.
          b.button.buttonText = value.toString();
          b.button.fontColour = juce::Colours::white;
          b.button.hasFontColour = true;
      } },
    { "Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      { b.colour = b.manager.ParseColour (value.toString()); } },
    { "DrawOutline", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { b.drawOutline = value.toString() == "1"; } },
    { "Icon", Kind::icon, [] (ButtonBuild& b, const juce::var& value)
      { b.icon = b.manager.ParseIcon (&b.manager, value.getDynamicObject()); } },
    { "Remember-State", Kind::flag, [] (ButtonBuild& b, const juce::var&)
      { b.button.rememberState = true; } },
    { "Tooltip", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { b.button.setTooltip (value.toString()); } },
    { "Default-State", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { b.defaultOn = value.toString().equalsIgnoreCase ("On"); } },
    { "Disabled-Font-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      { b.disabledFontColour = b.manager.ParseColour (value.toString()); } },
    { "Border-Opacity", Kind::number, [] (ButtonBuild& b, const juce::var& value)
      { b.borderOpacity = b.readOpacity (value, b.borderOpacity); } },
    { "Disabled-Font-Opacity", Kind::number, [] (ButtonBuild& b, const juce::var& value)
      { b.disabledFontOpacity = b.readOpacity (value, b.disabledFontOpacity); } },
    { "Background-Opacity", Kind::number, [] (ButtonBuild& b, const juce::var& value)
      { b.backgroundOpacity = b.readOpacity (value, b.backgroundOpacity); } },
    { "Border-Radius", Kind::number, [] (ButtonBuild& b, const juce::var& value)
      { b.cornerRadius = ComponentManager::ToInteger (b.manager.GetGlobalOrLiteralText (value)); } },
    { "FillButton", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { b.button.fillButton = value.toString().equalsIgnoreCase ("true"); } },
    { "Font-Height", Kind::number, [] (ButtonBuild& b, const juce::var& value)
      {
          // "Font-Height": 16 sets the font to 14 but stores 16 on the button and in
          // carriedHeight, which a later "Font-Weight" uses.
          b.carriedHeight = ComponentManager::ToInteger (value);
          b.font.setHeight ((float) (b.carriedHeight - ComponentManager::appleFontHeightAdj));
          b.button.fontHeight = b.carriedHeight;
      } },
    { "Font-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      {
          b.button.fontColour = b.manager.ParseColour (value.toString());
          b.button.hasFontColour = true;
          b.button.toggleTextColour = b.button.fontColour;
      } },
    { "Spinner-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      { b.button.spinnerColour = b.manager.ParseColour (value.toString()); } },
    { "Outline-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      { b.button.outlineColour = b.manager.ParseColour (value.toString()); } },
    { "Font-Weight", Kind::text, [] (ButtonBuild& b, const juce::var&)
      {
          // The whole font is replaced at carriedHeight with no adjustment, so "Font-Height": 16
          // followed by "Font-Weight" gives a height of 16, not 14.
          b.font = b.manager.GetFont ("AvenirMedium");
          b.font.setHeight ((float) b.carriedHeight);
      } },
    { "Setting", Kind::flag, [] (ButtonBuild& b, const juce::var& value)
      { b.isSetting = (bool) value; } },
    { "LoadingSpinner", Kind::flag, [] (ButtonBuild& b, const juce::var& value)
      {
          // Turning the spinner on also makes clicks toggle; false leaves the toggle behaviour as
          // it was.
          b.button.showSpinner = (bool) value;

          if (b.button.showSpinner)
              b.button.setClickingTogglesState (true);
      } },
    { "OnClick", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      {
          // The method is looked up once, here at build time; with no lookup the handler is still
          // installed, with an empty method that it skips.
          const auto& context = b.manager.getContext();

          if (context.findMethod != nullptr)
              b.button.onClickMethod = context.findMethod (value.toString());

          installClickHandler (b.button, b.view, context);
      } },
    { "Error-Component", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { b.button.errorComponentName = b.manager.ParseValue (value).toString(); } },
    { "Font-Alignment", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      {
          // Any other value leaves the default justification.
          if (value.toString().equalsIgnoreCase ("Left"))
              b.button.textJustification = juce::Justification::left;
      } },
    { "Toggle", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { b.button.setClickingTogglesState (value.toString().equalsIgnoreCase ("true")); } },
    { "Toggle-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      {
          b.toggleColour = b.manager.ParseColour (value.toString());
          b.hasToggleColour = true;
      } },
    { "Toggle-Icon-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      { b.button.toggleIconColour = b.manager.ParseColour (value.toString()); } },
    { "Toggle-Text-Color", Kind::colour, [] (ButtonBuild& b, const juce::var& value)
      { b.button.toggleTextColour = b.manager.ParseColour (value.toString()); } },
    { "Option", Kind::text, [] (ButtonBuild& b, const juce::var& value)
      { applyOption (b, value.toString()); } },
};
} // namespace

juce::Component* Creators::AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent,
                                      ComponentManager::Description description)
{
    // The two colours given here are replaced by SetShapeColor below.
    auto button = std::make_unique<ShapeButtonExt> ("temp", juce::Colours::white, juce::Colours::white);

    ButtonBuild b (*manager, *button, view);

    // The common pass runs first, so the button's own keys applied next override what it set on
    // the button; its bounds and group are used below.
    const auto attributes = manager->ParseCommonAttributes (manager, button.get(), view, description);

    if (description != nullptr)
        buttonKeys.apply (b, *description);

    const auto bounds = attributes.bounds.toFloat();
    juce::Path shape;
    // The shape is a rounded rectangle at the common pass's bounds, with "Border-Radius" for both
    // corner radii.
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), (float) b.cornerRadius, (float) b.cornerRadius);

    button->cornerRadius = (float) b.cornerRadius;
    // "Border-Opacity" replaces the alpha of whatever outline colour "Outline-Color" gave.
    button->outlineColour = button->outlineColour.withAlpha (b.borderOpacity);
    button->setShape (shape, true, true, false);
    // The first colour is "Color" darkened by 0.2; the second is "Toggle-Color" as given when
    // present, otherwise "Color" itself. Background opacity applies to all but "Toggle-Color".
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
    // No notification is sent, so setting the default state never runs the click handler.
    button->setToggleState (b.defaultOn, juce::dontSendNotification);

    const auto& context = manager->getContext();

    if (button->rememberState && context.userSettings != nullptr)
    {
        if (auto* settings = context.userSettings->getUserSettings())
        {
            // A stored "1" turns the button on; any other non-empty value turns it off, and an
            // empty one keeps "Default-State".
            const auto remembered = settings->getValue (getSettingsKey (*button));

            if (remembered.isNotEmpty())
                button->setToggleState (remembered.getIntValue() == 1, juce::dontSendNotification);
        }

        // The files are closed whether or not a stored value was found.
        context.userSettings->closeFiles();
    }

    if (b.isSetting)
    {
        button->isSetting = true;

        // The starting state, default or remembered, is recorded so the settings map holds a value
        // before any click.
        if (context.settings != nullptr)
            (*context.settings)[b.rawName.hashCode64()] = button->getToggleState() ? 1 : 0;
    }

    // Visible, and owned by the view when there is one; without a view the caller owns it.
    return ComponentManager::BindComponentToParent (manager, view, parent, std::move (button), true);
}

std::vector<DescriptionKey> Creators::ButtonKeys()
{
    // These keys reach GetDescriptionKeys through this function.
    return buttonKeys.keys();
}
