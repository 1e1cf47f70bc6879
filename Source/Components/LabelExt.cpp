/*
 * Gives a combo box's editable label an inline editor that accepts only the box's allowed
 * characters.
 */
#include "Components/LabelExt.h"

#include "Components/ComboBoxExt.h"

namespace
{
// Longest text the editor of a restricted text box accepts.
constexpr int maximumRestrictedLength = 100;
} // namespace

LabelExt::LabelExt() = default;

LabelExt::~LabelExt() = default;

juce::TextEditor* LabelExt::createEditorComponent()
{
    auto* const editor = juce::Label::createEditorComponent();

    // Only a label whose direct parent is a ComboBoxExt with restrictions is limited; any other
    // label gets JUCE's editor unchanged.
    if (const auto* const comboBox = dynamic_cast<const ComboBoxExt*> (getParentComponent()))
        if (comboBox->inputRestrictions.isNotEmpty())
            editor->setInputRestrictions (maximumRestrictedLength, comboBox->inputRestrictions);

    return editor;
}
