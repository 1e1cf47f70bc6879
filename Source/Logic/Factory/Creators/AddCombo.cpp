#include "Logic/Factory/Creators/AddCombo.h"

#include "Components/ComboBoxExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/ViewComponent.h"

juce::Component* Creators::AddCombo (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description)
{
    if (view == nullptr || description == nullptr)
        return nullptr;

    auto comboBox = std::make_unique<ComboBoxExt>();

    juce::String rawName, hint;
    juce::Colour colour, backgroundColour, fontColour, popupColour;
    float backgroundOpacity = 1.0f;
    int cornerRadius = 0;
    auto* styles = QvRepo::styleManager.get();
    auto font = styles != nullptr ? styles->GetFont ("AvenirBook") : juce::Font();

    for (const auto& property : description->getProperties())
    {
        const auto key = property.name.toString();
        const auto& value = property.value;

        if (key.equalsIgnoreCase ("Name"))
        {
            comboBox->setName ("Combo." + value.toString());
            rawName = value.toString();
        }
        else if (key.equalsIgnoreCase ("Color"))
        {
            colour = manager->ParseColour (value.toString());
        }
        else if (key.equalsIgnoreCase ("Background-Color"))
        {
            backgroundColour = manager->ParseColour (value.toString());
        }
        else if (key.equalsIgnoreCase ("Background-Opacity"))
        {
            const auto text = manager->GetGlobalOrLiteralText (value);

            if (text.isNotEmpty())
                backgroundOpacity = text.getFloatValue();
        }
        else if (key.equalsIgnoreCase ("Border-Radius"))
        {
            cornerRadius = ComponentManager::ToInteger (manager->GetGlobalOrLiteralText (value));
        }
        else if (key.equalsIgnoreCase ("Font-Height"))
        {
            font.setHeight ((float) value);
        }
        else if (key.equalsIgnoreCase ("Editable"))
        {
            comboBox->setEditableText (true);
        }
        else if (key.equalsIgnoreCase ("Font-Color"))
        {
            fontColour = manager->ParseColour (value.toString());
        }
        else if (key.equalsIgnoreCase ("Popup-Color"))
        {
            popupColour = manager->ParseColour (value.toString());
        }
        else if (key.equalsIgnoreCase ("Menu-Item"))
        {
            const auto isProjectMenu = rawName.equalsIgnoreCase ("ProjectMenu");

            if (isProjectMenu)
                comboBox->addItem ("Project", 1);

            ComponentManager::AddComboMenu (value, view, comboBox.get(), nullptr, isProjectMenu);
        }
        else if (key.equalsIgnoreCase ("Hint"))
        {
            hint = value.toString();
        }
        else if (key.equalsIgnoreCase ("OnChange"))
        {
            comboBox->onChangeMethodName = value.toString();
            comboBox->addListener (view);
        }
    }

    manager->BindSize (comboBox.get(), view, description);

    auto& look = comboBox->lookAndFeel;
    look.font = font;
    look.setColour (juce::PopupMenu::backgroundColourId, popupColour);
    look.setColour (juce::PopupMenu::highlightedBackgroundColourId, popupColour.brighter (0.2f));
    look.setColour (juce::PopupMenu::textColourId, fontColour.brighter (0.2f));
    comboBox->setLookAndFeel (&look);

    comboBox->cornerRadius = cornerRadius;

    comboBox->setColour (juce::ComboBox::arrowColourId, fontColour);
    comboBox->setColour (juce::ComboBox::backgroundColourId, backgroundColour.withAlpha (backgroundOpacity));
    comboBox->setColour (juce::ComboBox::buttonColourId, colour);
    comboBox->setColour (juce::ComboBox::outlineColourId, colour.withAlpha (juce::jmin (1.0f, 2.0f * backgroundOpacity)));
    comboBox->setColour (juce::ComboBox::textColourId, fontColour);
    comboBox->setColour (juce::ComboBox::focusedOutlineColourId, colour);

    comboBox->hint = hint;

    // Entries only run methods and are never selected: without the "Project" item nothing
    // is. Selecting id 0 would make JUCE show the first such entry's text instead.
    auto firstChoice = 0;

    for (int i = 0; i < comboBox->getNumItems() && firstChoice == 0; ++i)
        if (! ComboBoxExt::isCommandId (comboBox->getItemId (i)))
            firstChoice = comboBox->getItemId (i);

    const auto selection = rawName.equalsIgnoreCase ("ProjectMenu") ? 1 : firstChoice;

    if (selection != 0)
        comboBox->setSelectedId (selection, juce::sendNotificationAsync);
    comboBox->setTextWhenNothingSelected ("Select an option");

    auto* target = parent != nullptr ? parent : static_cast<juce::Component*> (view);
    target->addAndMakeVisible (comboBox.get());
    view->components.push_back (std::move (comboBox));
    return nullptr;
}

namespace
{
int lowestItemId (const juce::PopupMenu& menu)
{
    auto lowest = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        lowest = juce::jmin (lowest, it.getItem().itemID);

    return lowest;
}

void addMenuEntries (const juce::var& entries, ViewComponent* view, juce::ComboBox* comboBox, juce::PopupMenu* menu, bool isProjectMenu,
                     int& nextCommandId)
{
    const auto* list = entries.getArray();

    if (list == nullptr || comboBox == nullptr)
        return;

    auto* target = menu != nullptr ? menu : comboBox->getRootMenu();

    for (const auto& entry : *list)
    {
        auto* object = entry.getDynamicObject();

        if (object == nullptr)
            continue;

        juce::String label, methodName;
        bool hadSubmenu = false;

        for (const auto& property : object->getProperties())
        {
            const auto key = property.name.toString();

            if (key.equalsIgnoreCase ("Text"))
            {
                label = property.value.toString();
            }
            else if (key.equalsIgnoreCase ("OnClick"))
            {
                methodName = property.value.toString();
            }
            else if (key.equalsIgnoreCase ("Menu-Item"))
            {
                // A submenu always goes into the root menu, and ends this list: what follows
                // it here is not added.
                juce::PopupMenu submenu;
                addMenuEntries (property.value, view, comboBox, &submenu, false, nextCommandId);
                comboBox->getRootMenu()->addSubMenu (label, submenu, true);
                hadSubmenu = true;
                break;
            }
        }

        if (hadSubmenu)
            return;

        if (label.equalsIgnoreCase ("---"))
        {
            target->addSeparator();
            continue;
        }

        // Choosing an entry runs its method and leaves the combo box's selection alone, as a
        // menu does. The view is looked up each time: it may be gone when an old entry is chosen.
        juce::Component::SafePointer<ViewComponent> safeView (view);
        auto runMethod = [methodName, safeView, isProjectMenu]
        {
            juce::ignoreUnused (isProjectMenu);

            if (auto method = MethodRepo::FindMethod (methodName))
                method (safeView.getComponent());
        };

        target->addItem (ComboBoxExt::makeCommandItem (label, nextCommandId--, std::move (runMethod)));
    }
}
} // namespace

void ComponentManager::AddComboMenu (const juce::var& entries, ViewComponent* view, juce::ComboBox* comboBox, juce::PopupMenu* menu,
                                     bool isProjectMenu)
{
    if (comboBox == nullptr)
        return;

    // Command ids count down from below every id the combo box's menus already use.
    auto nextCommandId = juce::jmin (lowestItemId (*comboBox->getRootMenu()), menu != nullptr ? lowestItemId (*menu) : 0) - 1;
    addMenuEntries (entries, view, comboBox, menu, isProjectMenu, nextCommandId);
}
