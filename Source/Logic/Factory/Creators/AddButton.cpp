// The "Button" creator: the framework's general action control.

#include "Components/ShapeButtonExt.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Context/QvRepo.h"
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
} // namespace

juce::Component* ComponentManager::AddButton (ComponentManager* manager, ViewComponent* view, juce::Component* parent, Description description)
{
    auto button = std::make_unique<ShapeButtonExt> ("temp", juce::Colours::white, juce::Colours::white);

    auto* styles = QvRepo::styleManager.get();
    juce::Colour colour, disabledFontColour, toggleColour;
    juce::String rawName;
    auto font = styles != nullptr ? styles->GetFont ("AvenirBook") : juce::Font();
    auto carriedHeight = (int) font.getHeight();
    Icon icon;
    bool drawOutline = false, defaultOn = false, isSetting = false, hasToggleColour = false;
    float borderOpacity = 1.0f, disabledFontOpacity = 1.0f, backgroundOpacity = 1.0f;
    int cornerRadius = 0;

    const auto attributes = manager->ParseCommonAttributes (manager, button.get(), view, description);

    const auto readOpacity = [manager] (const juce::var& value, float current)
    {
        const auto text = manager->GetGlobalOrLiteralText (value);
        return text.isNotEmpty() ? text.getFloatValue() : current;
    };

    if (description != nullptr)
    {
        for (const auto& property : description->getProperties())
        {
            const auto key = property.name.toString();
            const auto& value = property.value;
            const auto text = value.toString();

            if (key.equalsIgnoreCase ("Name"))
            {
                rawName = text;
                button->setName ("Button." + text);
            }
            else if (key.equalsIgnoreCase ("Text"))
            {
                button->buttonText = text;
                button->fontColour = juce::Colours::white;
                button->hasFontColour = true;
            }
            else if (key.equalsIgnoreCase ("Color"))
                colour = manager->ParseColour (text);
            else if (key.equalsIgnoreCase ("DrawOutline"))
                drawOutline = text == "1";
            else if (key.equalsIgnoreCase ("Icon"))
                icon = manager->ParseIcon (manager, value.getDynamicObject());
            else if (key.equalsIgnoreCase ("Remember-State"))
                button->rememberState = true;
            else if (key.equalsIgnoreCase ("Tooltip"))
                button->setTooltip (text);
            else if (key.equalsIgnoreCase ("Default-State"))
                defaultOn = text.equalsIgnoreCase ("On");
            else if (key.equalsIgnoreCase ("Disabled-Font-Color"))
                disabledFontColour = manager->ParseColour (text);
            else if (key.equalsIgnoreCase ("Border-Opacity"))
                borderOpacity = readOpacity (value, borderOpacity);
            else if (key.equalsIgnoreCase ("Disabled-Font-Opacity"))
                disabledFontOpacity = readOpacity (value, disabledFontOpacity);
            else if (key.equalsIgnoreCase ("Background-Opacity"))
                backgroundOpacity = readOpacity (value, backgroundOpacity);
            else if (key.equalsIgnoreCase ("Border-Radius"))
                cornerRadius = ComponentManager::ToInteger (manager->GetGlobalOrLiteralText (value));
            else if (key.equalsIgnoreCase ("FillButton"))
                button->fillButton = text.equalsIgnoreCase ("true");
            else if (key.equalsIgnoreCase ("Font-Height"))
            {
                carriedHeight = ComponentManager::ToInteger (value);
                font.setHeight ((float) (carriedHeight - appleFontHeightAdj));
                button->fontHeight = carriedHeight;
            }
            else if (key.equalsIgnoreCase ("Font-Color"))
            {
                button->fontColour = manager->ParseColour (text);
                button->hasFontColour = true;
                button->toggleTextColour = button->fontColour;
            }
            else if (key.equalsIgnoreCase ("Spinner-Color"))
                button->spinnerColour = manager->ParseColour (text);
            else if (key.equalsIgnoreCase ("Outline-Color"))
                button->outlineColour = manager->ParseColour (text);
            else if (key.equalsIgnoreCase ("Font-Weight"))
            {
                font = styles != nullptr ? styles->GetFont ("AvenirMedium") : juce::Font();
                font.setHeight ((float) carriedHeight);
            }
            else if (key.equalsIgnoreCase ("Setting"))
                isSetting = (bool) value;
            else if (key.equalsIgnoreCase ("LoadingSpinner"))
            {
                button->showSpinner = (bool) value;

                if (button->showSpinner)
                    button->setClickingTogglesState (true);
            }
            else if (key.equalsIgnoreCase ("OnClick"))
            {
                button->onClickMethod = MethodRepo::FindMethod (text);
                installClickHandler (*button, view);
            }
            else if (key.equalsIgnoreCase ("Error-Component"))
                button->errorComponentName = manager->ParseValue (value).toString();
            else if (key.equalsIgnoreCase ("Font-Alignment"))
            {
                if (text.equalsIgnoreCase ("Left"))
                    button->textJustification = juce::Justification::left;
            }
            else if (key.equalsIgnoreCase ("Toggle"))
                button->setClickingTogglesState (text.equalsIgnoreCase ("true"));
            else if (key.equalsIgnoreCase ("Toggle-Color"))
            {
                toggleColour = manager->ParseColour (text);
                hasToggleColour = true;
            }
            else if (key.equalsIgnoreCase ("Toggle-Icon-Color"))
                button->toggleIconColour = manager->ParseColour (text);
            else if (key.equalsIgnoreCase ("Toggle-Text-Color"))
                button->toggleTextColour = manager->ParseColour (text);
            else if (key.equalsIgnoreCase ("Option"))
            {
                if (text.equalsIgnoreCase ("Checkbox"))
                {
                    button->checkIcon = manager->FindSVG ("Check");
                    const auto primary = styles != nullptr ? styles->GetProperty ("Global", "PrimaryButtonColor").toString() : juce::String();
                    button->checkColour = juce::Colour::fromString ("FF" + primary);
                    button->isCheckbox = true;
                    button->setClickingTogglesState (true);
                }
                else if (text.containsChar (':'))
                {
                    juce::StringArray parts;
                    parts.addTokens (text, ":", "");

                    if (parts[0].equalsIgnoreCase ("Require"))
                    {
                        juce::StringArray fields;
                        fields.addTokens (parts[1], "~", "");

                        for (const auto& field : fields)
                        {
                            if (field.isEmpty())
                                continue;

                            button->AddMandatoryField (field);
                            button->setEnabled (false);
                        }
                    }
                }
            }
        }
    }

    const auto bounds = attributes.bounds.toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), (float) cornerRadius, (float) cornerRadius);

    button->cornerRadius = (float) cornerRadius;
    button->outlineColour = button->outlineColour.withAlpha (borderOpacity);
    button->setShape (shape, true, true, false);
    button->SetShapeColor (colour.darker (0.2f).withAlpha (backgroundOpacity),
                           hasToggleColour ? toggleColour : colour.withAlpha (backgroundOpacity));
    button->drawOutline = drawOutline;
    button->font = font;
    button->disabledFontColour = disabledFontColour.withAlpha (disabledFontOpacity);
    button->icon = icon.icon;
    button->toggleIcon = icon.toggleIcon;
    button->iconBounds = icon.iconBounds;
    button->textBounds = icon.textBounds;
    button->groupName = attributes.group;
    button->setToggleState (defaultOn, juce::dontSendNotification);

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

    if (isSetting)
    {
        button->isSetting = true;

        if (QvRepo::settingsManager != nullptr)
            (*QvRepo::settingsManager)[rawName.hashCode64()] = button->getToggleState() ? 1 : 0;
    }

    return BindComponentToParent (manager, view, parent, std::move (button), true);
}
