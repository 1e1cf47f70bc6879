/*
 * A ShapeButton that does all its own drawing: paintButton fills the shape and draws the checkbox,
 * spinner or icon. Then paintOverChildren adds the text and outline, using the hover state
 * paintButton stored in lastHighlighted. One timer serves both the busy spinner's repaints and the
 * onboarding pulse, so stopping either stops both. Text editors reporting through
 * textEditorTextChanged enable the button only once every field added with AddMandatoryField holds
 * text.
 */
#include "Components/ShapeButtonExt.h"

#include "Components/GraphicsHelper.h"

#include <algorithm>
#include <cmath>

namespace
{
// Side of the square the busy spinner is drawn and repainted in, centred on the button.
constexpr int spinnerSize = 30;
constexpr int onboardingIntervalMs = 50;
// Pulse cycles per second, so one cycle lasts about 1.8 seconds.
constexpr double onboardingCyclesPerSecond = 0.55;

// The millisecond counter counts from boot and outgrows an int after 24 days. Keeping its low
// 32 bits and measuring differences modulo 2^32 keeps the pulse going on a machine that has
// been up for weeks.
int toIntMilliseconds (double counterMs)
{
    return (int) (juce::uint32) (juce::int64) counterMs;
}

double millisecondsSince (int startMs, double counterMs)
{
    // Example: a start stored as -6 (low bits 4294967290) and a counter at 4294967300.25 ms, whose
    // low bits are 4, give 4 minus 4294967290 modulo 2^32, which is 10, plus the fraction .25:
    // 10.25 ms.
    const auto wholeMs = (int) ((juce::uint32) toIntMilliseconds (counterMs) - (juce::uint32) startMs);
    return (double) wholeMs + (counterMs - std::floor (counterMs));
}
} // namespace

ShapeButtonExt::ShapeButtonExt (juce::String name, juce::Colour normal, juce::Colour toggled)
    : juce::ShapeButton (name, normal, toggled, normal)
    , normalColour (normal)
    , toggledColour (toggled)
{
    // The button starts with no component effect, so nothing such as a drop shadow is drawn until
    // one is set.
    setComponentEffect (nullptr);
}

ShapeButtonExt::~ShapeButtonExt() = default;

void ShapeButtonExt::SetShapeColor (juce::Colour normal, juce::Colour toggled)
{
    // JUCE's hover colour becomes the toggled colour, but paintButton works from the copies kept
    // below, so those are what show.
    setColours (normal, toggled, normal);
    normalColour = normal;
    toggledColour = toggled;
}

void ShapeButtonExt::SetShapeFromBounds()
{
    juce::Path path;
    // Uses the current bounds, so it must run after the button has been sized; empty bounds give
    // an empty shape.
    path.addRoundedRectangle (getLocalBounds().toFloat(), 8.0f);
    setShape (path, true, true, false);
}

void ShapeButtonExt::setShape (const juce::Path& newShape, bool resizeNowToFitThisShape, bool maintainShapeProportions, bool hasDropShadow)
{
    // Painting scales the path's own bounds into the button, so where it starts does not matter.
    shape = newShape;
    // Kept because getShapeTransform scales `shape` itself, with or without keeping proportions.
    keepShapeProportions = maintainShapeProportions;
    juce::ShapeButton::setShape (newShape, resizeNowToFitThisShape, maintainShapeProportions, hasDropShadow);
}

juce::Rectangle<float> ShapeButtonExt::CalculateSpinnerRect (float w, float h) const
{
    // Halves width and height as integers first: on a 101 by 40 button a 30 by 30 rectangle starts
    // at x 35, y 5.
    return { (float) (getWidth() / 2) - w * 0.5f, (float) (getHeight() / 2) - h * 0.5f, w, h };
}

//==============================================================================
void ShapeButtonExt::EnableOnboarding (bool on)
{
    if (on)
    {
        onboardingActive = true;
        // Records the counter and a random whole-millisecond phase of 0 to 999, so buttons started
        // together pulse out of step.
        startTimer (onboardingIntervalMs);
        onboardingStartMs = toIntMilliseconds (juce::Time::getMillisecondCounterHiRes());
        onboardingPhaseMs = (float) (int) (juce::Random().nextFloat() * 1000.0f);
        return;
    }

    // Turning the pulse off also stops the timer the spinner relies on.
    stopTimer();
    onboardingActive = false;
    repaint();
}

void ShapeButtonExt::StopSpinner()
{
    // showSpinner stays set: the spinner disappears because isSpinnerShowing also needs the timer
    // to be running.
    if (! showSpinner)
        return;

    stopTimer();
    setEnabled (true);
    repaint();
}

void ShapeButtonExt::timerCallback()
{
    if (showSpinner)
    {
        // Each tick repaints only the centred spinner square, not the whole button.
        repaint (getWidth() / 2 - spinnerSize / 2, getHeight() / 2 - spinnerSize / 2, spinnerSize, spinnerSize);
        return;
    }

    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Elapsed time minus the phase, in cycles: with a 500 ms phase, t starts at -0.275 and reaches
    // 1 after about 2318 ms, when the first cycle ends.
    const auto t = (millisecondsSince (onboardingStartMs, now) - (double) onboardingPhaseMs) / 1000.0 * onboardingCyclesPerSecond;
    // Pulse with frequency 1 maps t into 0 to 1; the alpha is 0.5 at t 0.
    onboardingAlpha = GraphicsHelper::Pulse ((float) t, 1.0f);

    // Every cycle after the first starts at phase 0: only the first one carries the offset.
    if (t > 1.0)
    {
        onboardingStartMs = toIntMilliseconds (now);
        onboardingPhaseMs = 0.0f;
    }

    repaint();
}

void ShapeButtonExt::visibilityChanged()
{
    juce::ShapeButton::visibilityChanged();

    // A hidden spinner stays disabled until StopSpinner(); a hidden pulse is not restarted.
    if (! isVisible())
        stopTimer();
}

//==============================================================================
void ShapeButtonExt::AddMandatoryField (juce::String name)
{
    // Fields are keyed by the hash of their short name and start empty; adding a name twice resets
    // it to empty and lists it twice.
    mandatoryFieldLengths[name.hash()] = 0;
    mandatoryFieldNames.push_back (name);
}

void ShapeButtonExt::textEditorTextChanged (juce::TextEditor& editor)
{
    // Editors are expected to be named "Type.Name": the text length is recorded only when the part
    // after the first dot is a registered field, and other editors change nothing before the check
    // below.
    const auto componentName = editor.getName();

    if (componentName.contains ("."))
    {
        juce::StringArray tokens;
        tokens.addTokens (componentName, ".", "");

        const auto found = mandatoryFieldLengths.find (tokens[1].hash());

        if (found != mandatoryFieldLengths.end())
            found->second = editor.getText().length();
    }

    // With no fields registered, all_of is true, so any text change enables the button. With
    // fields A and B, typing into A alone leaves B at 0 and the button disabled.
    const auto allFilled = std::all_of (mandatoryFieldLengths.begin(), mandatoryFieldLengths.end(),
                                        [] (const auto& field)
                                        { return field.second != 0; });

    // setEnabled and repaint run only when the state actually flips.
    if (allFilled != isEnabled())
    {
        setEnabled (allFilled);
        repaint();
    }
}

//==============================================================================
bool ShapeButtonExt::isSpinnerShowing() const
{
    // showSpinner alone is not enough: the spinner shows only while the timer runs, and a running
    // onboarding timer also satisfies this.
    return showSpinner && isTimerRunning();
}

juce::AffineTransform ShapeButtonExt::getShapeTransform() const
{
    // Where the base class would put the shape: scaled into the bounds, never shrunk on a press.
    return shape.getTransformToScaleToFit (getLocalBounds().toFloat(), keepShapeProportions);
}

juce::Colour ShapeButtonExt::getTextColour() const
{
    // Later steps override earlier ones: a toggled non-checkbox button always uses
    // toggleTextColour, and a disabled one fades whatever was chosen to 20 percent alpha.
    auto colour = hasFontColour ? fontColour : juce::Colours::white;

    if (! lastHighlighted)
        colour = colour.darker (0.2f);

    if (getToggleState() && ! isCheckbox)
        colour = toggleTextColour;

    if (! isEnabled())
        colour = colour.withAlpha (0.2f);

    return colour;
}

void ShapeButtonExt::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto toggled = getToggleState();
    const auto enabled = isEnabled();
    const auto white = juce::Colours::white;

    // The unpressed, unhovered fill uses the raw colours; the pressed and hover fills start from
    // base, which darkens the normal colour but not the toggled one.
    const auto base = toggled ? toggledColour : normalColour.darker (0.2f);
    juce::Colour fill;

    if (down)
    {
        fill = base.darker (0.2f);

        // Pressed while hovered darkens once more and sets alpha to 0.5.
        if (highlighted)
            fill = fill.darker (0.2f).withAlpha (0.5f);
    }
    else if (highlighted)
    {
        // A pure white base would not visibly brighten, so it is darkened instead.
        fill = base == white ? base.darker (0.2f) : base.brighter (0.2f);

        // Nearly invisible fills stay so: a hover must not light up a transparent button.
        if (fill.getAlpha() >= 2)
            fill = fill.withBrightness (1.5f).withMultipliedAlpha (3.0f);
    }
    else
    {
        fill = toggled ? toggledColour : normalColour;
    }

    // Stored for paintOverChildren and getTextColour, which get no hover flag; JUCE paints the
    // overlay after paintButton in the same pass, so they see this value.
    lastHighlighted = highlighted;

    if (fillButton)
    {
        // A disabled fill keeps its colour but drops to 10 percent alpha, or 5 percent when an
        // icon is drawn over it.
        g.setColour (enabled ? fill : fill.withAlpha (icon != nullptr ? 0.05f : 0.1f));
        g.fillPath (shape, getShapeTransform());
    }

    if (isCheckbox)
    {
        auto boxColour = hasFontColour ? fontColour : white;

        if (! highlighted)
            boxColour = boxColour.darker (0.2f);

        if (! enabled)
            boxColour = boxColour.withAlpha (0.5f);

        // An unselected radio option draws its box in a fixed grey, replacing the font colour and
        // the disabled fade above.
        if (! toggled && getRadioGroupId() > 0)
        {
            boxColour = white.darker (0.2f);

            if (! highlighted)
                boxColour = boxColour.darker (0.1f);
        }

        // The check box is a square as tall as the button at its left edge; paintOverChildren
        // shifts the text past it by height + 8.
        const juce::Rectangle<float> box (0.0f, 0.0f, (float) getHeight(), (float) getHeight());

        if (toggled)
        {
            g.setColour (highlighted ? checkColour.brighter (0.2f) : checkColour);
            g.fillRoundedRectangle (box, 5.0f);
        }
        else
        {
            g.setColour (boxColour);
            g.drawRoundedRectangle (box, 5.0f, 1.0f);
        }

        if (toggled && checkIcon != nullptr)
        {
            // The tick is drawn black in the middle 60 percent of the box.
            auto tick = checkIcon->getOutlineAsPath();
            const auto area = box.reduced (box.getWidth() * 0.2f, box.getHeight() * 0.2f);
            tick.scaleToFit (area.getX(), area.getY(), area.getWidth(), area.getHeight(), true);
            g.setColour (juce::Colours::black);
            g.fillPath (tick);
        }
    }

    if (isSpinnerShowing())
    {
        g.setColour (spinnerColour);
        juce::LookAndFeel::getDefaultLookAndFeel().drawSpinningWaitAnimation (g, spinnerColour,
                                                                              getWidth() / 2 - spinnerSize / 2,
                                                                              getHeight() / 2 - spinnerSize / 2,
                                                                              spinnerSize, spinnerSize);
        // While the spinner shows, the icon is skipped.
        return;
    }

    if (icon == nullptr)
        return;

    // On hover the icon uses the font colour, else the toggle icon colour when toggled, else
    // white. Without hover it uses the font colour or white, darkened. A toggled non-checkbox then
    // takes toggleIconColour, and the disabled and onboarding steps override in turn.
    auto iconColour = highlighted ? (hasFontColour ? fontColour : (toggled ? toggleIconColour : white))
                                  : (hasFontColour ? fontColour : white).darker (0.2f);

    if (toggled && ! isCheckbox)
        iconColour = toggleIconColour;

    if (! enabled)
        iconColour = iconColour.withAlpha (0.3f);

    // The pulse replaces the icon colour only on a toggled button, and it replaces the disabled
    // fade too.
    if (onboardingActive && toggled)
        iconColour = onboardingColour.withAlpha (onboardingAlpha);

    // toggleIcon stands in for the icon only while toggled and only if set.
    const auto* drawable = toggled && toggleIcon != nullptr ? toggleIcon : icon;
    auto outline = drawable->getOutlineAsPath();
    // The icon is fitted into iconBounds, not the shape, keeping its proportions.
    outline.scaleToFit ((float) iconBounds.getX(), (float) iconBounds.getY(), (float) iconBounds.getWidth(), (float) iconBounds.getHeight(), true);

    g.setColour (iconColour);
    g.fillPath (outline);
}

void ShapeButtonExt::paintOverChildren (juce::Graphics& g)
{
    const auto toggled = getToggleState();
    const auto enabled = isEnabled();
    auto colour = getTextColour();

    // No text is drawn while the spinner shows.
    if (! isSpinnerShowing() && buttonText.isNotEmpty())
    {
        // An unselected member of a radio group reads as inactive, whatever its own colours.
        if (! toggled && getRadioGroupId() > 0)
        {
            colour = juce::Colours::white.darker (0.2f);

            if (! lastHighlighted)
                colour = colour.darker (0.1f);
        }

        if (fillButton && ! enabled)
            colour = disabledFontColour.darker (0.5f).withAlpha (0.7f);

        const auto savedFont = g.getCurrentFont();
        g.setFont (font);

        // A fontHeight of 0 or more replaces the height of `font`; a negative one keeps it.
        if (fontHeight >= 0)
            g.setFont ((float) fontHeight);

        auto area = textBounds;

        // Without an icon textBounds is not used: the text spans the button, starting height + 8
        // in for a checkbox, so a 20-high checkbox's text starts at x 28.
        if (icon == nullptr)
            area = { isCheckbox ? getHeight() + 8 : 0, 0, getWidth(), getHeight() };

        // This changes the stored textJustification for later paints too, not just this one.
        if (isCheckbox)
            textJustification = juce::Justification::left;

        g.setColour (colour);
        g.drawFittedText (buttonText, area, juce::Justification (textJustification), 1, 0.0f);
        g.setFont (savedFont);
    }

    if (! drawOutline)
        return;

    auto outline = toggled ? toggleColour : outlineColour;

    if (lastHighlighted)
        outline = outline.brighter (0.2f);

    // A disabled outline takes the text colour at 20 percent alpha instead of its own colour.
    if (! enabled)
        outline = colour.withAlpha (0.2f);

    // While onboarding, the pulse sets the outline colour and thickens the stroke to 3 pixels.
    g.setColour (onboardingActive ? onboardingColour.withAlpha (onboardingAlpha) : outline);
    g.strokePath (shape, juce::PathStrokeType (onboardingActive ? 3.0f : outlineThickness), getShapeTransform());
}

//==============================================================================
void ShapeButtonExt::buttonClicked (juce::Button*)
{
}

void ShapeButtonExt::buttonStateChanged (juce::Button*)
{
}

void ShapeButtonExt::actionListenerCallback (const juce::String&)
{
}
