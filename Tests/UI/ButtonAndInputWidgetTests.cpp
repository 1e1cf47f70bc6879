/*
 * Tests the button and text input widgets by painting them into images and reading chosen pixels,
 * and by driving their timers, listeners and key handlers directly. Helpers provide a headless
 * window whose peer records repaint areas and reports focus, fonts loaded from the style
 * resources, a button painted without mouse state, and pixel comparisons with a tolerance. Most
 * tests are tables of cases: each case builds a fresh widget, applies its set-up, paints or acts,
 * and checks fixed coordinates, with the case's name streamed into every failure. Timer behaviour
 * is tested by calling timerCallback by hand with clock values set around the call, not by
 * waiting.
 */
#include "Components/ShapeButtonExt.h"
#include "Components/TextEditorExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Styles/StyleManager.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <memory>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace button_and_input_widget_tests
{

namespace
{
//==============================================================================
/** Stands in for a window on screen without a display: components inside it are showing and
    can take the keyboard focus, and repaint requests are recorded instead of drawn. */
class HeadlessWindow : public juce::Component
{
public:
    // addToDesktop makes the component call createNewPeer below, so the window gets the recording
    // peer instead of a native one. setVisible then lets children count as showing, which taking
    // keyboard focus requires.
    HeadlessWindow()
    {
        setSize (300, 120);
        addToDesktop (0);
        setVisible (true);
    }

    // The peer is removed while the window still exists, because the peer holds a reference to it.
    ~HeadlessWindow() override { removeFromDesktop(); }

    // Each area the peer was asked to repaint, in the peer's coordinates, so a test can see
    // exactly what a component asked to redraw.
    juce::RectangleList<int> repaintedAreas;

private:
    // A peer without a native window. It keeps the bounds it is given, reports itself focused, and
    // turns repaint requests into recorded rectangles; every other request is accepted and
    // ignored.
    class Peer : public juce::ComponentPeer
    {
    public:
        Peer (HeadlessWindow& w, int styleFlags)
            : juce::ComponentPeer (w, styleFlags)
            , window (w)
        {
        }

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        // Global coordinates are the local ones shifted by the peer's position, and globalToLocal
        // below undoes the shift.
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        // p arrives in local coordinates, so it is tested against the bounds moved to the origin.
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        // Reporting focus is what lets components inside the window take the keyboard focus
        // without a display.
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void repaint (const juce::Rectangle<int>& area) override { window.repaintedAreas.add (area); }
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        juce::StringArray getAvailableRenderingEngines() override { return {}; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    private:
        HeadlessWindow& window;
        juce::Rectangle<int> bounds;
    };

    juce::ComponentPeer* createNewPeer (int styleFlags, void*) override
    {
        return std::make_unique<Peer> (*this, styleFlags).release(); // the component deletes its peer
    }
};

/** Fonts for text painting, from the embedded style resources, for the length of a test. */
struct ScopedStyles
{
    // Installs a style manager in QvRepo for the test's length. The destructor resets that global
    // pointer, so any style manager set before the test is gone afterwards.
    ScopedStyles()
    {
        QvRepo::styleManager = std::make_unique<StyleManager>();
        QvRepo::styleManager->ImportStyles();
    }

    ~ScopedStyles() { QvRepo::styleManager.reset(); }

    // Every text case uses the same face, looked up by name, at the height it asks for.
    juce::Font font (float height) const { return QvRepo::styleManager->GetFont ("AvenirMedium").withHeight (height); }
};

/** Lets every message posted so far be delivered (JUCE's text-change and key notifications). */
void deliverPendingMessages()
{
    // Messages are delivered in the order they were posted, so once this marker has run,
    // everything posted before it has run too. The flag is shared because the queued lambda may
    // outlive this call if the pump times out.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered]
                                     { *delivered = true; });
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([delivered]
                                                 { return *delivered; },
                                                 5000));
}

//==============================================================================
/** A button as the factory leaves it: a rounded shape over its bounds, plain white. */
std::unique_ptr<ShapeButtonExt> makeButton (int width, int height)
{
    // Both colours start white; the cases that care about the fill set their own. The shape is
    // taken from the bounds as they are at that moment, so the size is set first.
    auto button = std::make_unique<ShapeButtonExt> ("Button.Test", juce::Colours::white, juce::Colours::white);
    button->setSize (width, height);
    button->SetShapeFromBounds();
    return button;
}

/** An icon made of filled rectangles, as the icon registry would hold one. */
std::unique_ptr<juce::DrawableComposite> makeIcon (std::initializer_list<juce::Rectangle<float>> bars)
{
    auto icon = std::make_unique<juce::DrawableComposite>();

    for (const auto& bar : bars)
    {
        juce::Path path;
        path.addRectangle (bar);
        auto part = std::make_unique<juce::DrawablePath>();
        part->setPath (path);
        icon->addAndMakeVisible (part.release()); // the composite deletes its parts
    }

    return icon;
}

/** What the button shows for the given hover and press state. */
juce::Image paintButton (ShapeButtonExt& button, bool highlighted = false, bool down = false)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // Calling paintButton and then paintOverChildren paints the button without its alpha or
    // children. Hover and press are passed in directly instead of coming from the mouse.
    button.paintButton (g, highlighted, down);
    button.paintOverChildren (g);
    return image;
}

/** The component and its children with its alpha applied, as its parent would paint it. */
juce::Image paintComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // false means the alpha is not ignored, so a faded component shows faded here.
    component.paintEntireComponent (g, false);
    return image;
}

/** Compares premultiplied channels, which is what a translucent pixel can be trusted for. */
testing::AssertionResult looksLike (juce::Colour actual, juce::Colour expected, int tolerance = 1)
{
    // getPixelARGB gives premultiplied channels, so a translucent colour is compared through its
    // scaled components. Each of the four channels may differ by up to the tolerance.
    const auto a = actual.getPixelARGB();
    const auto e = expected.getPixelARGB();
    const int differences[] = { a.getAlpha() - e.getAlpha(), a.getRed() - e.getRed(), a.getGreen() - e.getGreen(), a.getBlue() - e.getBlue() };

    for (const auto difference : differences)
        if (std::abs (difference) > tolerance)
            return testing::AssertionFailure() << "got " << actual.toDisplayString (true) << ", expected " << expected.toDisplayString (true);

    return testing::AssertionSuccess();
}

/** Compares the hue of a partly covered pixel (an anti-aliased edge), ignoring its coverage. */
testing::AssertionResult hasColourOf (juce::Colour actual, juce::Colour expected)
{
    if (actual.getAlpha() == 0)
        return testing::AssertionFailure() << "the pixel is empty";

    // Unpremultiplied red, green and blue, each within 3, so how much of the pixel an edge covers
    // does not matter.
    const int differences[] = { actual.getRed() - expected.getRed(), actual.getGreen() - expected.getGreen(), actual.getBlue() - expected.getBlue() };

    for (const auto difference : differences)
        if (std::abs (difference) > 3)
            return testing::AssertionFailure() << "got " << actual.toDisplayString (false) << ", expected " << expected.toDisplayString (false);

    return testing::AssertionSuccess();
}

/** The pixel of an area that scores highest; ties keep the first. */
juce::Colour topPixel (const juce::Image& image, juce::Rectangle<int> area, const std::function<int (juce::Colour)>& score)
{
    // found starts as a default Colour, which is transparent black, and its score is the baseline.
    // A pixel must score strictly higher to be picked, so an area where nothing beats it returns
    // transparent black.
    juce::Colour found;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (score (image.getPixelAt (x, y)) > score (found))
                found = image.getPixelAt (x, y);

    return found;
}

/** The most opaque pixel of an area: a glyph's core when the area holds text. */
juce::Colour mostOpaquePixel (const juce::Image& image, juce::Rectangle<int> area)
{
    return topPixel (image, area, [] (juce::Colour p)
                     { return p.getAlpha(); });
}

/** The bounds of the pixels of an area that `isInk` accepts. */
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& isInk)
{
    // The empty rectangle means nothing has been found yet. The first accepted pixel starts the
    // bounds and later ones are joined to it, so an area without ink returns an empty rectangle.
    juce::Rectangle<int> bounds;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (isInk (image.getPixelAt (x, y)))
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

int millisecondCounter()
{
    // The chain of casts drops the fraction, keeps the low 32 bits and reads them as an int, so
    // the result can be subtracted from directly, as the timer tests do.
    return (int) (juce::uint32) (juce::int64) juce::Time::getMillisecondCounterHiRes();
}

// clear is a default Colour, fully transparent, and marks pixels that must stay empty.
const juce::Colour red (0xffff0000), green (0xff00cc44), blue (0xff3366cc), yellow (0xffffdd00), clear;
} // namespace

//==============================================================================
TEST (ShapeButtonExt, FillFollowsToggleHoverPressAndEnablement)
{
    const auto toggledColour = juce::Colour (0xff22aa44);
    const auto icon = makeIcon ({ { 0.0f, 0.0f, 10.0f, 10.0f } });

    // The expectations chain colour steps. A press darkens the normal colour twice, hover combines
    // darker, brighter and a brightness of 1.5, and a disabled fill drops to alpha 0.1, or 0.05
    // with an icon. The two low-alpha hovered rows show alpha 2 going to 6 while alpha 1 is left
    // alone.
    const struct
    {
        const char* state;
        juce::Colour normal;
        bool toggled, highlighted, down, enabled, withIcon, filled;
        juce::Colour expected;
    } cases[] = {
        { "idle", blue, false, false, false, true, false, true, blue }, // not darkened
        { "idle, toggled", blue, true, false, false, true, false, true, toggledColour },
        { "down", blue, false, false, true, true, false, true, blue.darker (0.2f).darker (0.2f) },
        { "down, toggled", blue, true, false, true, true, false, true, toggledColour.darker (0.2f) },
        { "down and hovered", blue, false, true, true, true, false, true, blue.darker (0.2f).darker (0.2f).darker (0.2f).withAlpha (0.5f) },
        { "hovered", blue, false, true, false, true, false, true, blue.darker (0.2f).brighter (0.2f).withBrightness (1.5f) },
        { "hovered, alpha 2: boosted", blue.withAlpha ((juce::uint8) 2), false, true, false, true, false, true, blue.darker (0.2f).brighter (0.2f).withBrightness (1.5f).withAlpha ((juce::uint8) 6) },
        { "hovered, alpha 1: left alone", blue.withAlpha ((juce::uint8) 1), false, true, false, true, false, true, blue.darker (0.2f).brighter (0.2f).withAlpha ((juce::uint8) 1) },
        { "disabled", blue, false, false, false, false, false, true, blue.withAlpha (0.1f) },
        { "disabled, with icon", blue, false, false, false, false, true, true, blue.withAlpha (0.05f) },
        { "not filled", blue, false, false, false, true, false, false, clear },
    };

    for (const auto& c : cases)
    {
        // A fresh button for each row, so toggle, enablement and colours cannot carry over from
        // the previous row.
        auto button = makeButton (60, 24);
        button->SetShapeColor (c.normal, toggledColour);
        button->fillButton = c.filled;
        button->setToggleState (c.toggled, juce::dontSendNotification);
        button->setEnabled (c.enabled);

        if (c.withIcon)
        {
            // The icon only changes the button's state; it is not painted at the checked pixel,
            // since (40, 12) lies right of its bounds (4, 4, 16, 16).
            button->icon = icon.get();
            button->iconBounds = { 4, 4, 16, 16 };
        }

        const auto image = paintButton (*button, c.highlighted, c.down);
        EXPECT_TRUE (looksLike (image.getPixelAt (40, 12), c.expected)) << c.state;
        // lastHighlighted is expected to record the hover flag passed to the paint call.
        EXPECT_EQ (button->lastHighlighted, c.highlighted) << c.state;
    }
}

TEST (ShapeButtonExt, CheckboxFillsTicksOrOutlinesItsBox)
{
    const auto checkColour = juce::Colour (0xff2277ee);
    const auto tick = makeIcon ({ { 0.0f, 0.0f, 10.0f, 10.0f } });
    const auto grey = juce::Colours::white.darker (0.2f);

    // The box is as wide as the button is high (25); the tick fills its central 60 %.
    const struct
    {
        const char* state;
        bool ticked, highlighted, withTick;
        int radioGroup;
        juce::Colour insideBox, boxCentre, boxEdge;
    } cases[] = {
        { "ticked", true, false, true, 0, checkColour, juce::Colours::black, checkColour },
        { "ticked, hovered", true, true, true, 0, checkColour.brighter (0.2f), juce::Colours::black, checkColour.brighter (0.2f) },
        { "ticked, no tick icon", true, false, false, 0, checkColour, checkColour, checkColour },
        { "unticked", false, false, true, 0, clear, clear, red.darker (0.2f) },
        { "unticked, hovered", false, true, true, 0, clear, clear, red },
        { "unticked radio member", false, false, true, 1, clear, clear, grey.darker (0.1f) },
        { "unticked radio member, hovered", false, true, true, 1, clear, clear, grey },
    };

    // The rows expect a ticked box filled with checkColour, with the black tick at the centre
    // unless there is no tick icon. An unticked box shows only its outline: the font colour,
    // darkened unless hovered, or a grey for a radio group member.
    for (const auto& c : cases)
    {
        auto button = makeButton (120, 24);
        button->isCheckbox = true;
        button->checkColour = checkColour;
        button->checkIcon = c.withTick ? tick.get() : nullptr;
        button->fontColour = red;
        button->hasFontColour = true;
        button->setRadioGroupId (c.radioGroup, juce::dontSendNotification);
        button->setToggleState (c.ticked, juce::dontSendNotification);
        // The pixel positions below assume a 25-pixel-high button, so a mismatch stops the row
        // before they are read.
        ASSERT_EQ (button->getHeight(), 25);

        const auto image = paintButton (*button, c.highlighted);
        // x 2 is inside the box but outside the tick's central part, x 12 is the box's centre, x 0
        // is its anti-aliased border, and x 27 is just right of the box.
        EXPECT_TRUE (looksLike (image.getPixelAt (2, 12), c.insideBox)) << c.state;
        EXPECT_TRUE (looksLike (image.getPixelAt (12, 12), c.boxCentre)) << c.state;
        // The border pixel is only partly covered, so it is judged by its hue alone.
        EXPECT_TRUE (hasColourOf (image.getPixelAt (0, 12), c.boxEdge)) << c.state;
        EXPECT_TRUE (looksLike (image.getPixelAt (27, 12), clear)) << c.state << ": nothing right of the box";
    }
}

TEST (ShapeButtonExt, IconFollowsToggleStateHoverAndOnboarding)
{
    const auto toggleIconColour = juce::Colour (0xff00ccff);
    const auto plainIcon = makeIcon ({ { 0.0f, 0.0f, 10.0f, 10.0f } });
    const auto barsIcon = makeIcon ({ { 0.0f, 0.0f, 4.0f, 10.0f }, { 6.0f, 0.0f, 4.0f, 10.0f } }); // a gap in the middle

    // Icons are fitted into (4, 4, 16, 16): (6, 12) is on the bars' left one, (12, 12) in their gap.
    const struct
    {
        const char* state;
        std::function<void (ShapeButtonExt&)> setUp;
        bool highlighted;
        juce::Colour onBar, inGap;
    } cases[] = {
        { "idle", [] (ShapeButtonExt&) {}, false, red.darker (0.2f), red.darker (0.2f) },
        { "hovered", [] (ShapeButtonExt&) {}, true, red, red },
        { "hovered, no font colour", [] (ShapeButtonExt& b)
          { b.hasFontColour = false; },
          true, juce::Colours::white, juce::Colours::white },
        { "toggled: the toggle icon", [] (ShapeButtonExt& b)
          { b.setToggleState (true, juce::dontSendNotification); },
          false, toggleIconColour, clear },
        { "toggled without a toggle icon", [] (ShapeButtonExt& b)
          { b.toggleIcon = nullptr; b.setToggleState (true, juce::dontSendNotification); },
          false, toggleIconColour, toggleIconColour },
        { "toggled, disabled", [] (ShapeButtonExt& b)
          { b.setToggleState (true, juce::dontSendNotification); b.setEnabled (false); },
          false, toggleIconColour.withAlpha (0.3f), clear },
        { "toggled, onboarding", [] (ShapeButtonExt& b)
          { b.setToggleState (true, juce::dontSendNotification); b.onboardingActive = true; b.onboardingAlpha = 0.4f; },
          false, juce::Colours::hotpink.withAlpha (0.4f), clear },
        { "onboarding, not toggled", [] (ShapeButtonExt& b)
          { b.onboardingActive = true; b.onboardingAlpha = 0.4f; },
          false, red.darker (0.2f), red.darker (0.2f) },
        { "no icon at all", [] (ShapeButtonExt& b)
          { b.icon = nullptr; b.toggleIcon = nullptr; b.setToggleState (true, juce::dontSendNotification); },
          false, clear, clear },
        { "spinner running", [] (ShapeButtonExt& b)
          { b.showSpinner = true; b.spinnerColour = juce::Colours::orange; b.startTimer (16); },
          false, clear, clear },
    };

    for (const auto& c : cases)
    {
        auto button = makeButton (60, 24);
        button->icon = plainIcon.get();
        button->toggleIcon = barsIcon.get();
        button->iconBounds = { 4, 4, 16, 16 };
        button->fontColour = red;
        button->hasFontColour = true;
        button->toggleIconColour = toggleIconColour;
        // setUp runs after the shared defaults, so each row changes only what it names.
        c.setUp (*button);

        const auto image = paintButton (*button, c.highlighted);
        // Only the two-bar toggle icon leaves (12, 12) empty; the plain icon covers both pixels,
        // so every row that shows it expects the same colour twice.
        EXPECT_TRUE (looksLike (image.getPixelAt (6, 12), c.onBar)) << c.state;
        EXPECT_TRUE (looksLike (image.getPixelAt (12, 12), c.inGap)) << c.state;
    }
}

TEST (ShapeButtonExt, OutlineFollowsToggleHoverEnablementAndOnboarding)
{
    const auto outlineColour = juce::Colour (0xff8844cc), toggleColour = juce::Colour (0xffcc8800);

    // A 2-pixel outline covers the left edge's pixel column 0 and none of column 1; the
    // onboarding outline is 3 pixels wide and reaches half-way into column 1.
    const struct
    {
        const char* state;
        std::function<void (ShapeButtonExt&)> setUp;
        bool highlighted;
        juce::Colour edge;
        bool reachesColumn1;
    } cases[] = {
        { "idle", [] (ShapeButtonExt&) {}, false, outlineColour, false },
        { "toggled", [] (ShapeButtonExt& b)
          { b.setToggleState (true, juce::dontSendNotification); },
          false, toggleColour, false },
        { "hovered", [] (ShapeButtonExt&) {}, true, outlineColour.brighter (0.2f), false },
        { "disabled: the text colour, faint", [] (ShapeButtonExt& b)
          { b.setEnabled (false); },
          false, juce::Colours::white.darker (0.2f).withAlpha (0.2f), false },
        { "onboarding", [] (ShapeButtonExt& b)
          { b.onboardingActive = true; b.onboardingAlpha = 0.6f; },
          false, juce::Colours::hotpink.withAlpha (0.6f), true },
        { "no outline", [] (ShapeButtonExt& b)
          { b.drawOutline = false; },
          false, clear, false },
    };

    for (const auto& c : cases)
    {
        auto button = makeButton (60, 24);
        // The outline is switched on before setUp, so the "no outline" row can switch it off
        // again.
        button->drawOutline = true;
        button->outlineThickness = 2.0f;
        button->outlineColour = outlineColour;
        button->toggleColour = toggleColour;
        c.setUp (*button);

        const auto image = paintButton (*button, c.highlighted);
        EXPECT_TRUE (looksLike (image.getPixelAt (0, 12), c.edge)) << c.state;
        // Any coverage in column 1 counts, which tells the 2-pixel outline apart from the 3-pixel
        // onboarding one.
        EXPECT_EQ (image.getPixelAt (1, 12).getAlpha() > 0, c.reachesColumn1) << c.state;
    }
}

TEST (ShapeButtonExt, TextColourFollowsStateGroupAndFill)
{
    const ScopedStyles styles;
    const auto grey = juce::Colours::white.darker (0.2f);

    // "HH" centred in a 121 x 31 button, or after a checkbox's box; x >= 36 keeps the box out.
    const struct
    {
        const char* state;
        std::function<void (ShapeButtonExt&)> setUp;
        bool highlighted;
        juce::Colour expected;
    } cases[] = {
        { "idle", [] (ShapeButtonExt&) {}, false, red.darker (0.2f) },
        { "hovered", [] (ShapeButtonExt&) {}, true, red },
        { "no font colour", [] (ShapeButtonExt& b)
          { b.hasFontColour = false; },
          true, juce::Colours::white },
        { "toggled", [] (ShapeButtonExt& b)
          { b.setToggleState (true, juce::dontSendNotification); },
          false, green },
        { "toggled checkbox keeps its font colour", [] (ShapeButtonExt& b)
          { b.isCheckbox = true; b.setToggleState (true, juce::dontSendNotification); },
          false, red.darker (0.2f) },
        { "disabled", [] (ShapeButtonExt& b)
          { b.setEnabled (false); },
          false, red.darker (0.2f).withAlpha (0.2f) },
        { "disabled and filled", [] (ShapeButtonExt& b)
          { b.fillButton = true; b.setEnabled (false); },
          false, blue.withAlpha (0.1f).overlaidWith (yellow.darker (0.5f).withAlpha (0.7f)) },
        { "unselected radio member", [] (ShapeButtonExt& b)
          { b.setRadioGroupId (1, juce::dontSendNotification); },
          false, grey.darker (0.1f) },
        { "unselected radio member, hovered", [] (ShapeButtonExt& b)
          { b.setRadioGroupId (1, juce::dontSendNotification); },
          true, grey },
        { "spinner running: no text", [] (ShapeButtonExt& b)
          { b.showSpinner = true; b.startTimer (16); },
          false, clear },
    };

    for (const auto& c : cases)
    {
        auto button = makeButton (120, 30);
        // The fill colour matters only where the button is filled. The disabled filled row expects
        // the disabled font colour, darkened and at 0.7 alpha, over the fill faded to 0.1.
        button->SetShapeColor (blue, blue);
        button->buttonText = "HH";
        button->font = styles.font (24.0f);
        button->fontColour = red;
        button->hasFontColour = true;
        button->toggleTextColour = green;
        button->disabledFontColour = yellow;
        c.setUp (*button);

        const auto image = paintButton (*button, c.highlighted);
        // The most opaque pixel right of x 36 is the core of a glyph, so anti-aliasing does not
        // shift the colour read. The tolerance is 3.
        EXPECT_TRUE (looksLike (mostOpaquePixel (image, { 36, 0, image.getWidth() - 36, image.getHeight() }), c.expected, 3)) << c.state;
    }
}

TEST (ShapeButtonExt, TextIsPlacedByJustificationCheckboxAndFontHeight)
{
    const ScopedStyles styles;

    enum class Placement
    {
        centred,
        atLeftEdge,
        afterTheBox
    };

    const struct
    {
        const char* layout;
        bool checkbox;
        int justification, fontHeight;
        Placement placement;
        float glyphFontHeight; // the height whose "H" the ink should match
    } cases[] = {
        { "centred", false, juce::Justification::centred, -1, Placement::centred, 24.0f },
        { "left", false, juce::Justification::left, -1, Placement::atLeftEdge, 24.0f },
        { "checkbox, asked to centre", true, juce::Justification::centred, -1, Placement::afterTheBox, 24.0f },
        { "fontHeight 12 overrides the font", false, juce::Justification::centred, 12, Placement::centred, 12.0f },
        { "fontHeight 0 overrides it too", false, juce::Justification::centred, 0, Placement::centred, 0.0f },
    };

    for (const auto& c : cases)
    {
        auto button = makeButton (200, 30);
        button->buttonText = "H";
        button->font = styles.font (24.0f);
        button->isCheckbox = c.checkbox;
        button->textJustification = c.justification;
        button->fontHeight = c.fontHeight;

        // The caller's font is set to height 7 before painting, so the check afterwards shows that
        // paintOverChildren leaves the Graphics font as it found it.
        juce::Image image (juce::Image::ARGB, button->getWidth(), button->getHeight(), true);
        {
            juce::Graphics g (image);
            g.setFont (7.0f);
            button->paintOverChildren (g);
            EXPECT_EQ (g.getCurrentFont().getHeight(), 7.0f) << c.layout << ": the caller's font is restored";
        }

        // For a checkbox, the box's width (the button's height) plus 2 is cut from the left, so
        // only the text's ink is measured. For example, 30 high gives 32.
        const auto boxWidth = c.checkbox ? button->getHeight() + 2 : 0;
        // Only pixels at alpha 128 or more count as ink, which keeps faint anti-aliasing out of
        // the bounds.
        const auto ink = inkBounds (image, image.getBounds().withTrimmedLeft (boxWidth), [] (juce::Colour p)
                                    { return p.getAlpha() >= 128; });

        // A font height of 0 is expected to draw nothing, so only emptiness is checked for that
        // row.
        if (c.glyphFontHeight == 0.0f)
        {
            EXPECT_TRUE (ink.isEmpty()) << c.layout;
            continue;
        }

        juce::GlyphArrangement glyph;
        glyph.addLineOfText (styles.font (c.glyphFontHeight), "H", 0.0f, 0.0f);
        juce::Path outline;
        glyph.createPath (outline);
        // The ink height is compared with the outline of "H" at the expected height, within 2
        // pixels, which shows which height the button actually drew with.
        EXPECT_NEAR (ink.getHeight(), outline.getBounds().getHeight(), 2.0f) << c.layout;

        switch (c.placement)
        {
            case Placement::centred:
                // Centred means equal margins on both sides, within 3 pixels.
                EXPECT_NEAR (ink.getX(), button->getWidth() - ink.getRight(), 3) << c.layout;
                break;
            case Placement::atLeftEdge:
                EXPECT_LE (ink.getX(), 4) << c.layout;
                break;
            // After the box, the text is expected to start 8 to 12 pixels past the button's
            // height. With a 30-high button that is x 38 to 42.
            case Placement::afterTheBox:
                EXPECT_GE (ink.getX(), button->getHeight() + 8) << c.layout;
                EXPECT_LE (ink.getX(), button->getHeight() + 12) << c.layout;
                // The row asked for centred text, but the checkbox is expected to have switched
                // its justification to left.
                EXPECT_EQ (button->textJustification, juce::Justification::left) << c.layout;
                break;
        }
    }
}

TEST (ShapeButtonExt, MandatoryInputsEnableTheButtonOnlyWhenAllHaveText)
{
    auto button = makeButton (60, 24);
    button->AddMandatoryField ("Email");
    button->AddMandatoryField ("Password");
    button->setEnabled (false); // as the factory leaves a button with mandatory inputs

    TextEditorExt email, password, nested, undotted;
    email.setName ("Input.Email");
    password.setName ("Input.Password");
    nested.setName ("Input.Email.Confirm"); // counts for "Email": the part between the first two dots
    undotted.setName ("Email");             // never counts

    // The button listens to all four editors, so each text change reaches its
    // textEditorTextChanged.
    for (auto* editor : { &email, &password, &nested, &undotted })
        editor->addListener (button.get());

    // The steps run in order and build on the texts earlier steps left. The rows expect the
    // "Email" state to follow whichever matching editor changed last. After "a" in email and "x"
    // in password, "e" in nested keeps the button enabled, but clearing nested disables it
    // although email still holds "a".
    const struct
    {
        TextEditorExt* editor;
        const char* text;
        bool enabled;
    } steps[] = {
        { &email, "a@b", false },
        { &password, "secret", true },
        { &email, "", false },
        { &undotted, "a@b", false },
        { &email, "a", true },
        { &undotted, "", true },
        { &password, "", false },
        { &password, "x", true },
        { &nested, "e", true },
        { &nested, "", false },
    };

    for (const auto& step : steps)
    {
        // true asks for the change notification, which arrives as a message, so pending messages
        // are delivered before the button is read.
        step.editor->setText (step.text, true);
        deliverPendingMessages();
        EXPECT_EQ (button->isEnabled(), step.enabled) << step.editor->getName() << " = \"" << step.text << "\"";
    }

    // Without mandatory inputs every change leaves the button enabled.
    auto plain = makeButton (60, 24);
    plain->setEnabled (false);
    // Calling the listener method directly needs no message delivery.
    plain->textEditorTextChanged (email);
    EXPECT_TRUE (plain->isEnabled());
}

TEST (ShapeButtonExt, SpinnerRepaintsOnlyItsSquareUntilStoppedAndHidingStopsIt)
{
    HeadlessWindow window;
    auto button = makeButton (80, 40);
    window.addAndMakeVisible (*button);
    // The button sits at (10, 20) in the window, so its repaint area shows up shifted by that
    // much.
    button->setTopLeftPosition (10, 20);
    button->showSpinner = true;
    button->buttonText = "Sign in";

    // What a click does to a button with a spinner.
    button->startTimer (16);
    button->setEnabled (false);

    // Areas recorded during set-up are dropped, so only the timer's repaint is measured.
    window.repaintedAreas.clear();
    button->timerCallback();

    // In an 80 x 40 button the 30 x 30 square is centred: x = (80 - 30) / 2 = 25 and y = (40 - 30)
    // / 2 = 5.
    const auto square = button->CalculateSpinnerRect (30.0f, 30.0f).toNearestInt();
    EXPECT_EQ (square, juce::Rectangle<int> (25, 5, 30, 30));
    // The peer records window coordinates, so the expected area is the square moved by (10, 20),
    // which is (35, 25, 30, 30).
    EXPECT_EQ (window.repaintedAreas.getBounds(), square + button->getPosition());

    // Hiding the button is expected to stop the spinner's timer without enabling the button.
    button->setVisible (false);
    EXPECT_FALSE (button->isTimerRunning());
    EXPECT_FALSE (button->isEnabled()) << "only StopSpinner enables the button again";

    button->setVisible (true);
    EXPECT_FALSE (button->isTimerRunning()) << "showing the button does not restart the spinner";

    // StopSpinner is expected to be what enables the button again.
    button->StopSpinner();
    EXPECT_TRUE (button->isEnabled());

    // Without a spinner, StopSpinner leaves the button alone.
    auto plain = makeButton (80, 40);
    plain->setEnabled (false);
    plain->StopSpinner();
    EXPECT_FALSE (plain->isEnabled());
}

TEST (ShapeButtonExt, OnboardingPulseFollowsTheSineAndRestartsEachCycle)
{
    // The expected alpha maps a sine from -1..1 to 0..1, with 6.28 per unit of phase. The phase
    // advances 0.55 units per second, so one cycle (t = 1) lasts about 1.82 s.
    const auto pulse = [] (double t)
    { return (std::sin (t * 6.28) + 1.0) * 0.5; };
    const auto phaseAt = [] (int startMs, int nowMs)
    { return (nowMs - startMs) / 1000.0 * 0.55; };

    auto button = makeButton (60, 24);
    button->EnableOnboarding (true);
    EXPECT_TRUE (button->onboardingActive);
    EXPECT_EQ (button->getTimerInterval(), 50);
    EXPECT_GE (button->onboardingPhaseMs, 0.0f);
    EXPECT_LT (button->onboardingPhaseMs, 1000.0f);
    // The starting offset is expected to be a whole number of milliseconds from 0 up to 1000.
    EXPECT_EQ (button->onboardingPhaseMs, std::floor (button->onboardingPhaseMs));

    // 100 ms into a cycle (rising part of the sine), read between two clock readings.
    button->onboardingPhaseMs = 40.0f;
    // With the start 140 ms back and an offset of 40, t is measured from start + 40, which gives
    // about 100 ms, or t ≈ 0.055 and alpha ≈ 0.67.
    button->onboardingStartMs = millisecondCounter() - 140;
    const auto before = millisecondCounter();
    button->timerCallback();
    // Adding 1 covers a millisecond that may tick between the callback's own reading and this one.
    const auto after = millisecondCounter() + 1;

    // The sine is rising here, so the value from the earlier reading bounds the alpha from below
    // and the later one from above, each allowing 1e-4.
    EXPECT_GE (button->onboardingAlpha, pulse (phaseAt (button->onboardingStartMs + 40, before)) - 1.0e-4);
    EXPECT_LE (button->onboardingAlpha, pulse (phaseAt (button->onboardingStartMs + 40, after)) + 1.0e-4);
    EXPECT_EQ (button->onboardingPhaseMs, 40.0f) << "the cycle goes on";

    // Past the end of a cycle (t > 1): the next one starts now, without the offset.
    button->onboardingStartMs = millisecondCounter() - 2000;
    // A start 2000 ms back with offset 40 gives t = 1960 / 1000 × 0.55 ≈ 1.08, which is past one
    // cycle.
    const auto restartEarliest = millisecondCounter();
    button->timerCallback();
    // The restarted cycle is expected to drop the offset and to take its start from the clock
    // during the call.
    EXPECT_EQ (button->onboardingPhaseMs, 0.0f);
    EXPECT_GE (button->onboardingStartMs, restartEarliest);
    EXPECT_LE (button->onboardingStartMs, millisecondCounter());

    // With a spinner the timer animates only the spinner.
    button->showSpinner = true;
    // A known alpha, so an unchanged value afterwards shows the callback did not touch the pulse.
    button->onboardingAlpha = 0.25f;
    button->onboardingStartMs = millisecondCounter() - 500;
    button->timerCallback();
    EXPECT_EQ (button->onboardingAlpha, 0.25f);
    button->showSpinner = false;

    // Turning onboarding off is expected to stop the timer too.
    button->EnableOnboarding (false);
    EXPECT_FALSE (button->onboardingActive);
    EXPECT_FALSE (button->isTimerRunning());
}

//==============================================================================
TEST (TextEditorExt, PaintsItsBackgroundOutlineAndHint)
{
    const ScopedStyles styles;
    const auto background = juce::Colour (0xff202040), outline = juce::Colour (0xffcc6600), focusedOutline = juce::Colour (0xff00cc66);

    const struct
    {
        const char* state;
        const char* text;
        const char* hint;
        bool focused, readOnly, dimmed;
        juce::Colour edge;
        bool hintShown;
    } cases[] = {
        { "empty", "", "Email", false, false, false, outline, true },
        { "empty, focused", "", "Email", true, false, false, focusedOutline, true },
        { "typed into", "abc", "Email", true, false, false, focusedOutline, false },
        { "no hint", "", "", false, false, false, outline, false },
        { "read-only, focused", "", "Email", true, true, false, outline, true },
        { "dimmed", "", "Email", false, false, true, outline.withAlpha (0.5f), true },
    };

    for (const auto& c : cases)
    {
        // A fresh window and editor for each row, so focus and colours cannot carry over from the
        // previous row.
        HeadlessWindow window;
        TextEditorExt editor;
        window.addAndMakeVisible (editor);
        editor.setBounds (10, 10, 200, 40);
        // (0, 20) lies on the straight part of the left edge below the rounded corner, and (100,
        // 4) is inside the editor above the text line.
        editor.cornerRadius = 6;
        editor.hint = c.hint;
        editor.setColour (juce::TextEditor::backgroundColourId, background);
        editor.setColour (juce::TextEditor::outlineColourId, outline);
        editor.setColour (juce::TextEditor::focusedOutlineColourId, focusedOutline);
        editor.setColour (juce::TextEditor::textColourId, red);
        editor.setColour (juce::CaretComponent::caretColourId, red);
        editor.setText (c.text, false);
        editor.setReadOnly (c.readOnly);
        // setEnableText(false) dims the editor, which the dimmed row expects to show as half alpha
        // over the whole component.
        editor.setEnableText (! c.dimmed);

        if (c.focused)
        {
            editor.grabKeyboardFocus();
            ASSERT_TRUE (editor.hasKeyboardFocus (true)) << c.state;
        }

        const auto image = paintComponent (editor);
        EXPECT_TRUE (looksLike (image.getPixelAt (0, 20), c.edge, 2)) << c.state;
        EXPECT_TRUE (looksLike (image.getPixelAt (100, 4), c.dimmed ? background.withAlpha (0.5f) : background, 2)) << c.state;

        // Hint pixels are the only grey ones: half-white over the blue-grey background.
        const auto hintInk = inkBounds (image, { 3, 3, 194, 34 }, [] (juce::Colour p)
                                        { return p.getRed() >= 0x60 && std::abs (p.getRed() - p.getGreen()) <= 12; });
        // Whether any hint ink appears is compared with the row: a hint shows only when the text
        // is empty and a hint is set.
        EXPECT_EQ (! hintInk.isEmpty(), c.hintShown) << c.state;

        if (c.hintShown)
        {
            // The hint is expected to start 10 to 13 pixels from the editor's left and to be
            // centred on its middle line.
            EXPECT_GE (hintInk.getX(), 10) << c.state;
            EXPECT_LE (hintInk.getX(), 13) << c.state;
            EXPECT_NEAR (hintInk.getCentreY(), 20, 3) << c.state << ": centred vertically";
            // More coverage of half-white raises red, so the reddest hint pixel is the most
            // covered one and closest to the pure hint colour.
            const auto brightest = topPixel (image, hintInk, [] (juce::Colour p)
                                             { return p.getRed(); });
            // The expected hint is half-white over the background, faded to half again when the
            // editor is dimmed.
            EXPECT_TRUE (looksLike (brightest, background.overlaidWith (juce::Colours::white.withAlpha (0.5f)).withMultipliedAlpha (c.dimmed ? 0.5f : 1.0f), 3)) << c.state;
        }

        if (c.dimmed)
        {
            EXPECT_TRUE (editor.isEnabled()) << "dimming is only a look";
            // A typed "x" still lands in the dimmed editor, even without focus, because keyPressed
            // is called directly.
            editor.keyPressed (juce::KeyPress ('x', juce::ModifierKeys(), 'x'));
            EXPECT_EQ (editor.getText(), "x");
        }
    }
}

TEST (TextEditorExt, ReturnRunsOnEnterAndEscapeDropsTheFocusWithoutTellingListeners)
{
    // The counters show whether any listener notification went out for Return or Escape; every row
    // expects none.
    struct KeyCounter : public juce::TextEditor::Listener
    {
        void textEditorReturnKeyPressed (juce::TextEditor&) override { ++returns; }
        void textEditorEscapeKeyPressed (juce::TextEditor&) override { ++escapes; }
        int returns = 0, escapes = 0;
    };

    enum class Handler
    {
        none,
        counts,
        deletesTheEditor
    };

    // The rows expect Return in a single-line editor to run only onEnterCallback, Return in a
    // multi-line editor to insert a newline, and Escape to drop the focus.
    const struct
    {
        const char* situation;
        int key;
        bool multiLine;
        Handler handler;
        const char* textAfter;
        int enterRuns;
    } cases[] = {
        { "Return, single line", juce::KeyPress::returnKey, false, Handler::counts, "abc", 1 },
        { "Return, single line, no handler", juce::KeyPress::returnKey, false, Handler::none, "abc", 0 },
        { "Return, handler deletes the editor", juce::KeyPress::returnKey, false, Handler::deletesTheEditor, nullptr, 1 },
        { "Return, multi-line", juce::KeyPress::returnKey, true, Handler::counts, "abc\n", 0 },
        { "Escape", juce::KeyPress::escapeKey, false, Handler::counts, "abc", 0 },
    };

    for (const auto& c : cases)
    {
        HeadlessWindow window;
        // The editor is held in a unique_ptr so the deleting handler can reset it from inside the
        // key handling. That row then expects a null pointer, and nothing more is checked.
        auto editor = std::make_unique<TextEditorExt>();
        KeyCounter listener;
        int enterRuns = 0, returnKeyCalls = 0, escapeKeyCalls = 0;

        window.addAndMakeVisible (*editor);
        editor->setBounds (10, 10, 200, 40);
        editor->setMultiLine (c.multiLine);
        editor->setText ("abc", false);
        // The caret at the end makes a multi-line Return append "\n" after "abc".
        editor->moveCaretToEnd();
        editor->addListener (&listener);
        editor->onReturnKey = [&returnKeyCalls]
        { ++returnKeyCalls; };
        editor->onEscapeKey = [&escapeKeyCalls]
        { ++escapeKeyCalls; };

        if (c.handler == Handler::counts)
            editor->onEnterCallback = [&enterRuns]
            { ++enterRuns; };
        else if (c.handler == Handler::deletesTheEditor)
            editor->onEnterCallback = [&enterRuns, &editor]
            { ++enterRuns; editor.reset(); };

        editor->grabKeyboardFocus();
        ASSERT_TRUE (editor->hasKeyboardFocus (true)) << c.situation;

        editor->keyPressed (juce::KeyPress (c.key));
        // Listener notifications would arrive as messages, so these are delivered before the zero
        // count is read.
        deliverPendingMessages();

        EXPECT_EQ (enterRuns, c.enterRuns) << c.situation;
        EXPECT_EQ (listener.returns + listener.escapes + returnKeyCalls + escapeKeyCalls, 0) << c.situation;

        if (c.textAfter == nullptr)
        {
            EXPECT_EQ (editor, nullptr) << c.situation;
            continue;
        }

        EXPECT_EQ (editor->getText(), c.textAfter) << c.situation;
        // Focus is expected to be gone exactly in the Escape row.
        EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent() == nullptr, c.key == juce::KeyPress::escapeKey) << c.situation;
        // The listener is destroyed before the editor, being declared after it, so it is removed
        // while both still exist.
        editor->removeListener (&listener);
    }
}

TEST (TextEditorExt, DelayedChangeRunsOnceTheTextHasRestedAndIsLongEnough)
{
    const auto received = std::make_shared<juce::StringArray>();
    // The registered method appends the text it receives. The array is shared, so the lambda held
    // by MethodRepo keeps it alive.
    MethodRepo::AddMethod ("ButtonAndInputWidgetTests.Changed", [received] (void* text)
                           { received->add (*static_cast<juce::String*> (text)); });

    // Only text that has rested past the delay, meets the minimum length and names a known method
    // is expected to be delivered. The Input.BPM row and a zero delay deliver nothing, and the
    // timer is expected to keep running only while the text is still within the delay.
    const struct
    {
        const char* situation;
        const char* name;
        const char* method;
        float delayMs;
        int minimumLength, msSinceChange;
        const char* text;
        juce::StringArray expected;
        bool timerRunningAfter;
    } cases[] = {
        { "still typing", "Input.Search", "ButtonAndInputWidgetTests.Changed", 5000.0f, 3, 0, "abc", {}, true },
        { "rested", "Input.Search", "ButtonAndInputWidgetTests.Changed", 5000.0f, 3, 6000, "abc", { "abc" }, false },
        { "rested, too short", "Input.Search", "ButtonAndInputWidgetTests.Changed", 5000.0f, 3, 6000, "ab", {}, false },
        { "rested, empty, no minimum", "Input.Search", "ButtonAndInputWidgetTests.Changed", 5000.0f, 0, 6000, "", { "" }, false },
        { "the tempo input", "Input.BPM", "ButtonAndInputWidgetTests.Changed", 5000.0f, 0, 6000, "120", {}, false },
        { "unknown method", "Input.Search", "NoSuchMethod", 5000.0f, 0, 6000, "abc", {}, false },
        { "no delay", "Input.Search", "ButtonAndInputWidgetTests.Changed", 0.0f, 0, 6000, "abc", {}, false },
    };

    for (const auto& c : cases)
    {
        received->clear();

        TextEditorExt editor;
        editor.findMethod = MethodRepo::FindMethod; // what the input factory gives it
        editor.setName (c.name);
        editor.onChangeMethodName = c.method;
        editor.onChangeDelay = c.delayMs;
        editor.onChangeMinimumLength = c.minimumLength;
        editor.setText (c.text, false);

        // What the input factory's change handler does on a change with a delay.
        editor.lastChangeMs = millisecondCounter() - c.msSinceChange;
        editor.startTimer (50);

        // One callback is run by hand. With msSinceChange 6000 against a delay of 5000 the text
        // has rested; with 0 it has not.
        editor.timerCallback();
        EXPECT_EQ (*received, c.expected) << c.situation << ", received [" << received->joinIntoString ("|") << "]";
        // A finished check is expected to stop the timer, whether or not anything was delivered.
        EXPECT_EQ (editor.isTimerRunning(), c.timerRunningAfter) << c.situation;
    }
}

} // namespace button_and_input_widget_tests
} // namespace
