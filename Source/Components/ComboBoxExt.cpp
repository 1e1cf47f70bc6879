#include "Components/ComboBoxExt.h"

#include "Components/LabelExt.h"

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
