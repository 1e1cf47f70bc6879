/*
 * Builds a ComboBoxExt from a description and fills its drop-down with entries that run named UI
 * methods. AddCombo hands a ComboBuild to the key table. Its handlers name the box, collect
 * colours, font and hint, and call AddComboMenu for "Menu-Item". The gathered values are turned
 * into look-and-feel and box colours only after every key has run, so a colour key may stand
 * anywhere in the description. AddComboMenu gives entries negative command ids below every id
 * already in the menus. AddCombo then selects the first item whose id is not a command id, if
 * there is one, and the view's component list takes ownership of the box.
 */
#include "Logic/Factory/Creators/AddCombo.h"

#include "Components/ComboBoxExt.h"
#include "Logic/Factory/KeyTable.h"
#include "Views/ViewComponent.h"

namespace
{
// What a combo box's keys gather before the box is finished.
struct ComboBuild
{
    ComponentManager& manager;
    ComboBoxExt& comboBox;
    ViewComponent* view;
    // Starts as the manager's AvenirBook font; "Font-Height" changes only its height.
    juce::Font font;
    juce::String rawName {}, hint {};
    juce::Colour colour {}, backgroundColour {}, fontColour {}, popupColour {};
    // Stays 1 unless "Background-Opacity" gives a non-empty text; it also sets the outline's alpha
    // in AddCombo.
    float backgroundOpacity = 1.0f;
    int cornerRadius = 0;
};

using Kind = DescriptionKey::Kind;

// Texts, icons and combo boxes run no common attribute pass: these are all a combo box reads.
// "Menu-Item" takes "Name" as given before it (a "ProjectMenu" gets its "Project" item).
const KeyTable<ComboBuild> comboKeys {
    { "Name", Kind::text, [] (ComboBuild& b, const juce::var& value)
      {
          // Only the "Combo."-prefixed name goes on the component; rawName keeps the bare text for
          // the ProjectMenu checks in "Menu-Item" and in AddCombo.
          b.comboBox.setName ("Combo." + value.toString());
          b.rawName = value.toString();
      } },
    { "Color", Kind::colour, [] (ComboBuild& b, const juce::var& value)
      { b.colour = b.manager.ParseColour (value.toString()); } },
    { "Background-Color", Kind::colour, [] (ComboBuild& b, const juce::var& value)
      { b.backgroundColour = b.manager.ParseColour (value.toString()); } },
    { "Background-Opacity", Kind::number, [] (ComboBuild& b, const juce::var& value)
      {
          const auto text = b.manager.GetGlobalOrLiteralText (value);

          // An empty text keeps the opacity it had instead of making it 0, but a text that is not
          // a number still reads as 0.
          if (text.isNotEmpty())
              b.backgroundOpacity = text.getFloatValue();
      } },
    { "Border-Radius", Kind::number, [] (ComboBuild& b, const juce::var& value)
      { b.cornerRadius = ComponentManager::ToInteger (b.manager.GetGlobalOrLiteralText (value)); } },
    { "Font-Height", Kind::number, [] (ComboBuild& b, const juce::var& value)
      { b.font.setHeight ((float) value); } },
    { "Editable", Kind::flag, [] (ComboBuild& b, const juce::var&)
      { b.comboBox.setEditableText (true); } },
    { "Font-Color", Kind::colour, [] (ComboBuild& b, const juce::var& value)
      { b.fontColour = b.manager.ParseColour (value.toString()); } },
    { "Popup-Color", Kind::colour, [] (ComboBuild& b, const juce::var& value)
      { b.popupColour = b.manager.ParseColour (value.toString()); } },
    { "Menu-Item", Kind::menu, [] (ComboBuild& b, const juce::var& value)
      {
          const auto isProjectMenu = b.rawName.equalsIgnoreCase ("ProjectMenu");

          if (isProjectMenu)
              b.comboBox.addItem ("Project", 1);

          // A null menu sends the entries into the box's root menu.
          ComponentManager::AddComboMenu (value, b.view, &b.comboBox, nullptr, isProjectMenu, b.manager.getContext().findMethod);
      } },
    { "Hint", Kind::text, [] (ComboBuild& b, const juce::var& value)
      { b.hint = value.toString(); } },
    { "OnChange", Kind::text, [] (ComboBuild& b, const juce::var& value)
      {
          b.comboBox.onChangeMethodName = value.toString();
          // The view is added as a listener of the box, and the method name is stored on the box
          // beside it.
          b.comboBox.addListener (b.view);
      } },
};
} // namespace

std::vector<DescriptionKey> Creators::ComboKeys()
{
    return comboKeys.keys();
}

juce::Component* Creators::AddCombo (ComponentManager* manager, ViewComponent* view, juce::Component* parent, ComponentManager::Description description)
{
    // Both are required, because the view must own the box and the description supplies its keys.
    // Either one null builds nothing.
    if (view == nullptr || description == nullptr)
        return nullptr;

    auto comboBox = std::make_unique<ComboBoxExt>();
    comboBox->findMethod = manager->getContext().findMethod;

    ComboBuild b { *manager, *comboBox, view, manager->GetFont ("AvenirBook") };
    comboKeys.apply (b, *description);

    // Bound after the keys, like the colours below, so the key handlers never see the final size.
    manager->BindSize (comboBox.get(), view, description);

    auto& look = comboBox->lookAndFeel;
    look.font = b.font;
    look.setColour (juce::PopupMenu::backgroundColourId, b.popupColour);
    look.setColour (juce::PopupMenu::highlightedBackgroundColourId, b.popupColour.brighter (0.2f));
    look.setColour (juce::PopupMenu::textColourId, b.fontColour.brighter (0.2f));
    // The look-and-feel is a member of the box, so the pointer given here lives exactly as long as
    // the box.
    comboBox->setLookAndFeel (&look);

    comboBox->cornerRadius = b.cornerRadius;

    comboBox->setColour (juce::ComboBox::arrowColourId, b.fontColour);
    comboBox->setColour (juce::ComboBox::backgroundColourId, b.backgroundColour.withAlpha (b.backgroundOpacity));
    comboBox->setColour (juce::ComboBox::buttonColourId, b.colour);
    // The outline reaches full strength at half the background opacity. For example, an opacity of
    // 0.3 gives an outline alpha of 0.6, and 0.5 or more gives 1.
    comboBox->setColour (juce::ComboBox::outlineColourId, b.colour.withAlpha (juce::jmin (1.0f, 2.0f * b.backgroundOpacity)));
    comboBox->setColour (juce::ComboBox::textColourId, b.fontColour);
    comboBox->setColour (juce::ComboBox::focusedOutlineColourId, b.colour);

    comboBox->hint = b.hint;

    // Entries only run methods and are never selected: without the "Project" item nothing
    // is. Selecting id 0 would make JUCE show the first such entry's text instead.
    auto firstChoice = 0;

    for (int i = 0; i < comboBox->getNumItems() && firstChoice == 0; ++i)
        if (! ComboBoxExt::isCommandId (comboBox->getItemId (i)))
            firstChoice = comboBox->getItemId (i);

    // A ProjectMenu selects id 1, the "Project" item added by "Menu-Item". Any other box selects
    // firstChoice. A selection of 0 leaves the box unselected, so the placeholder text below
    // shows.
    const auto selection = b.rawName.equalsIgnoreCase ("ProjectMenu") ? 1 : firstChoice;

    if (selection != 0)
        comboBox->setSelectedId (selection, juce::sendNotificationAsync);
    comboBox->setTextWhenNothingSelected ("Select an option");

    auto* target = parent != nullptr ? parent : static_cast<juce::Component*> (view);
    target->addAndMakeVisible (comboBox.get());
    view->components.push_back (std::move (comboBox));
    // Returns null even though a box was built: the caller gets no pointer, because the view's
    // component list owns it.
    return nullptr;
}

namespace
{
// Because it starts from 0, the result is never above 0. Positive ids are ignored, and a menu with
// none below 0 gives 0. The iterator also walks submenus: ids 1 and -3, plus -5 in a submenu, give
// -5.
int lowestItemId (const juce::PopupMenu& menu)
{
    auto lowest = 0;

    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        lowest = juce::jmin (lowest, it.getItem().itemID);

    return lowest;
}

void addMenuEntries (const juce::var& entries, ViewComponent* view, juce::ComboBox* comboBox, juce::PopupMenu* menu, bool isProjectMenu,
                     BuildContext::MethodLookup findMethod, int& nextCommandId)
{
    const auto* list = entries.getArray();

    // Anything but an array, or a null box, adds nothing. Non-object entries inside the array are
    // skipped one by one.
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

        // Properties are read in the object's stored order. A submenu's label is the "Text" seen
        // before its "Menu-Item" key, so a "Text" placed after that key leaves the label empty.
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
                // The counter is passed by reference, so submenu entries take ids that no earlier
                // entry has used.
                addMenuEntries (property.value, view, comboBox, &submenu, false, findMethod, nextCommandId);
                comboBox->getRootMenu()->addSubMenu (label, submenu, true);
                hadSubmenu = true;
                break;
            }
        }

        if (hadSubmenu)
            return;

        // A "---" label becomes a separator and gets no command id.
        if (label.equalsIgnoreCase ("---"))
        {
            target->addSeparator();
            continue;
        }

        // Choosing an entry runs its method and leaves the combo box's selection alone, as a
        // menu does. The view is looked up each time: it may be gone when an old entry is chosen.
        juce::Component::SafePointer<ViewComponent> safeView (view);
        // Captures the method name and a SafePointer by value. When the entry is chosen, the
        // method is looked up again and handed the view, or null if the view has been deleted.
        auto runMethod = [methodName, safeView, isProjectMenu, findMethod]
        {
            juce::ignoreUnused (isProjectMenu);

            if (findMethod == nullptr)
                return;

            if (auto method = findMethod (methodName))
                method (safeView.getComponent());
        };

        // Post-decrement: this entry takes the current id and the next entry gets one less, e.g.
        // -3, then -4, then -5.
        target->addItem (ComboBoxExt::makeCommandItem (label, nextCommandId--, std::move (runMethod)));
    }
}
} // namespace

void ComponentManager::AddComboMenu (const juce::var& entries, ViewComponent* view, juce::ComboBox* comboBox, juce::PopupMenu* menu,
                                     bool isProjectMenu, BuildContext::MethodLookup findMethod)
{
    if (comboBox == nullptr)
        return;

    // Command ids count down from below every id the combo box's menus already use.
    auto nextCommandId = juce::jmin (lowestItemId (*comboBox->getRootMenu()), menu != nullptr ? lowestItemId (*menu) : 0) - 1;
    addMenuEntries (entries, view, comboBox, menu, isProjectMenu, findMethod, nextCommandId);
}
