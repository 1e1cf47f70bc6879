#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

/**
    The framework's one button: a filled or outlined rounded shape with a text, an icon button
    whose icon changes when toggled, a checkbox, a member of a radio group, a button that shows
    a wait animation after a click, a button that stays disabled until its mandatory text
    inputs are filled, and a pulsing onboarding highlight.

    It paints everything itself; the public members are its look and are set by the button
    factory before the first paint. One timer drives both animations: the spinner when
    `showSpinner` is set, the onboarding pulse otherwise. Message thread only.
*/
class ShapeButtonExt : public juce::ShapeButton,
                       public juce::TextEditor::Listener,
                       public juce::Timer,
                       public juce::Button::Listener,
                       public juce::ActionListener
{
public:
    ShapeButtonExt (juce::String name, juce::Colour normal, juce::Colour toggled);
    ~ShapeButtonExt() override;

    /** The base class's colours (normal, over = toggled, down = normal) and the two fills. */
    void SetShapeColor (juce::Colour normal, juce::Colour toggled);

    /** A rounded rectangle over the current bounds (corner 8) becomes the shape. */
    void SetShapeFromBounds();

    /** Hides juce::ShapeButton::setShape, which keeps its path to itself: the button fills and
        strokes the same path, scaled into its bounds the way the base class would. */
    void setShape (const juce::Path& newShape, bool resizeNowToFitThisShape, bool maintainShapeProportions, bool hasDropShadow);

    /** A w x h rectangle centred on the button (on its integer half width and height). */
    juce::Rectangle<float> CalculateSpinnerRect (float w, float h) const;

    /** Starts or stops the onboarding pulse of the outline and the toggled icon. */
    void EnableOnboarding (bool on);

    /** Ends the wait animation that a click started and enables the button again. */
    void StopSpinner();

    /** The button stays disabled until the input named `name` has text (see textEditorTextChanged). */
    void AddMandatoryField (juce::String name);

    /** Keeps track of the mandatory inputs' lengths and enables the button only when every
        one of them has text. Inputs are recognised by the name after the first "." of their
        component name; other editors change nothing. */
    void textEditorTextChanged (juce::TextEditor& editor) override;

    void visibilityChanged() override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
    void paintOverChildren (juce::Graphics& g) override;
    void timerCallback() override;
    void buttonClicked (juce::Button*) override;
    void buttonStateChanged (juce::Button*) override;
    void actionListenerCallback (const juce::String& message) override;

    bool drawOutline = false;
    bool fillButton = false;
    bool isCheckbox = false;
    bool rememberState = false;                   // the toggle state lives in the user settings
    juce::DrawableComposite* checkIcon = nullptr; // the tick; owned by the icon registry
    juce::Colour checkColour;                     // fill of a ticked checkbox
    juce::Colour disabledFontColour;              // base of a disabled filled button's text
    juce::Colour outlineColour;
    juce::Colour toggleColour; // outline when toggled
    juce::Colour toggleIconColour;
    juce::Colour toggleTextColour;
    juce::Colour spinnerColour;
    juce::Colour onboardingColour = juce::Colours::hotpink;
    float cornerRadius = 0.0f; // read by the view manager's button groups
    float outlineThickness = 1.0f;
    juce::String groupName;
    juce::String errorComponentName;
    bool showSpinner = false;
    bool onboardingActive = false;
    int onboardingStartMs = 0;      // millisecond counter at the start of the current pulse
    float onboardingPhaseMs = 0.0f; // random offset of the first pulse, so buttons pulse apart
    float onboardingAlpha = 1.0f;
    juce::Drawable* icon = nullptr;       // owned by the icon registry
    juce::Drawable* toggleIcon = nullptr; // owned by the icon registry
    juce::Rectangle<int> iconBounds;
    juce::Rectangle<int> textBounds; // where the text goes when there is an icon
    bool isSetting = false;          // the toggle state mirrors a setting
    int textJustification = juce::Justification::centred;
    std::function<void (void*)> onClickMethod;
    juce::String buttonText;
    juce::Font font;
    int fontHeight = -1; // -1 keeps the height of `font`
    juce::Colour normalColour;
    juce::Colour toggledColour;
    juce::Colour fontColour;
    bool hasFontColour = false;
    bool lastHighlighted = false; // of the last paintButton(), for paintOverChildren()
    std::vector<juce::String> mandatoryFieldNames;
    std::map<size_t, int> mandatoryFieldLengths; // juce::String::hash() of an input's name -> its text length

protected:
    // Listening to other buttons does not hide the button's own state callback.
    using juce::ShapeButton::buttonStateChanged;

private:
    juce::Colour getTextColour() const;
    bool isSpinnerShowing() const;
    juce::AffineTransform getShapeTransform() const;

    juce::Path shape; // a copy of the base class's path
    bool keepShapeProportions = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ShapeButtonExt)
};
