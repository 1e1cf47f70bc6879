#include "Components/ComboBoxExt.h"

#include "Components/LabelExt.h"

namespace
{
/** Runs a command entry's method instead of handing its id to the combo box. */
class RunCommandInsteadOfSelecting : public juce::PopupMenu::CustomCallback
{
public:
    explicit RunCommandInsteadOfSelecting (std::function<void()> commandToRun)
        : command (std::move (commandToRun))
    {
    }

    bool menuItemTriggered() override
    {
        // After the menu has gone, as JUCE runs an item's action. Returning false gives the
        // combo box the id 0, which changes neither its selection nor its text.
        if (command != nullptr)
            juce::MessageManager::callAsync (command);

        return false;
    }

private:
    std::function<void()> command;
};
} // namespace

ComboBoxExt::ComboBoxExt() = default;

ComboBoxExt::~ComboBoxExt()
{
    // A look-and-feel must outlive the components and menus that use it, and this one is
    // a member: close the menu and detach before the members are destroyed.
    hidePopup();
    setLookAndFeel (nullptr);
}

void ComboBoxExt::paint (juce::Graphics& g)
{
    juce::ComboBox::paint (g);

    // juce::ComboBox draws the empty-selection text only when it has one; the hint counts as one.
    if (hint.isNotEmpty() && getTextWhenNothingSelected().isEmpty() && textBox != nullptr && textBox->getText().isEmpty() && ! textBox->isBeingEdited())
        getLookAndFeel().drawComboBoxTextWhenNothingSelected (g, *this, *textBox);
}

void ComboBoxExt::mouseEnter (const juce::MouseEvent& e)
{
    juce::Component::mouseEnter (e);
    isMouseOver = true;
    repaint();
}

void ComboBoxExt::mouseExit (const juce::MouseEvent& e)
{
    juce::Component::mouseExit (e);
    isMouseOver = false;
    repaint();
}

void ComboBoxExt::lookAndFeelChanged()
{
    textBox = nullptr;
    juce::ComboBox::lookAndFeelChanged();
}

bool ComboBoxExt::keyPressed (const juce::KeyPress& key)
{
    int delta = 0;

    if (key == juce::KeyPress::upKey || key == juce::KeyPress::leftKey)
        delta = -1;
    else if (key == juce::KeyPress::downKey || key == juce::KeyPress::rightKey)
        delta = 1;
    else
        return juce::ComboBox::keyPressed (key);

    // JUCE's own stepping would select a command, showing its text and running nothing.
    for (int i = getSelectedItemIndex() + delta; juce::isPositiveAndBelow (i, getNumItems()); i += delta)
    {
        const auto id = getItemId (i);

        if (! isCommandId (id) && isItemEnabled (id))
        {
            setSelectedId (id);
            break;
        }
    }

    return true;
}

juce::PopupMenu::Item ComboBoxExt::makeCommandItem (const juce::String& label, int itemId, std::function<void()> command)
{
    jassert (isCommandId (itemId));

    juce::PopupMenu::Item item (label);
    item.itemID = itemId;
    item.action = command; // kept on the item for whoever reads the menu; the callback runs it
    item.customCallback = juce::ReferenceCountedObjectPtr<juce::PopupMenu::CustomCallback> (new RunCommandInsteadOfSelecting (std::move (command)));
    return item;
}
