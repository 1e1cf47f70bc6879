/*
 * Tests drawn widgets and drawing helpers without a display. It covers container child lookup,
 * corner rounding and paint order; GraphicsHelper's rounded paths, easing curves and cursor
 * fitting; the spinner's drawing; and how the extended document window hides itself. Painting
 * tests render a component and its children into a cleared ARGB image. They then read single
 * pixels or count the pixels a predicate accepts, so expectations are exact colours at chosen
 * points. Window tests call closeButtonPressed and actionListenerCallback directly instead of
 * going through a title bar or a broadcast.
 */
#include "Components/ContainerComponent.h"
#include "Components/DocumentWindowExt.h"
#include "Components/GraphicsHelper.h"
#include "Components/LoadingSpinner.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace widget_tests
{

namespace
{
/** Stands in for a container's children: fills itself with one colour. */
struct SolidComponent : public juce::Component
{
    explicit SolidComponent (juce::Colour c)
        : colour (c)
    {
    }

    // Fills every pixel, so any pixel of a container it covers shows whether something was painted
    // over it.
    void paint (juce::Graphics& g) override { g.fillAll (colour); }

    juce::Colour colour;
};

/** The component and its children as they would appear on screen, on a transparent image. */
juce::Image render (juce::Component& component)
{
    // The last argument clears the image, so any pixel still at alpha 0 afterwards was never
    // painted.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    // Draws the component, then its children, then anything painted over them, in screen order.
    // The true argument ignores the component's own alpha.
    component.paintEntireComponent (g, true);
    return image;
}

// Visits every pixel row by row and counts those the predicate accepts. An empty image gives 0.
int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& accepts)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (accepts (image.getPixelAt (x, y)))
                ++count;

    return count;
}

// The searched name follows this prefix in the lookup's debug output.
const juce::String notFoundLine = "ContainerComponent findComponentByName - Component not found: ";
} // namespace

//==============================================================================
TEST (ContainerComponent, FindsChildrenAndGrandchildrenByTheNameAfterTheDotButNoDeeper)
{
    juce::Component unnamed, title ("Label.Title"), inner ("Container.Inner"), spacer ("Spacer");
    juce::Component email ("TextInput.Email"), deep ("Container.Deep"), submit ("Button.Submit");
    ContainerComponent container;

    container.addAndMakeVisible (unnamed);
    container.addAndMakeVisible (title);
    container.addAndMakeVisible (inner);
    container.addAndMakeVisible (spacer);
    // email and deep are grandchildren of the container, and submit is a great-grandchild.
    inner.addAndMakeVisible (email);
    inner.addAndMakeVisible (deep);
    deep.addAndMakeVisible (submit);

    const struct
    {
        juce::String name;
        juce::Component* expected;
    } cases[] = {
        { "Title", &title },
        { "EMAIL", &email }, // a grandchild, any case
        { "inner", &inner },
        { "Deep", &deep },
        { "Submit", nullptr }, // three levels down
        { "Label", nullptr },  // the type is not the name
        { "Spacer", nullptr }, // no dot: no name at all
        { "", &spacer },       // ... which only an empty name matches; the unnamed child never does
    };

    for (const auto& c : cases)
    {
        // The lookup writes its not-found line to standard error, so stderr is captured around
        // each call. The line must appear with the searched name for each miss and be absent for
        // each hit.
        testing::internal::CaptureStderr();
        EXPECT_EQ (container.findComponentByName (c.name), c.expected) << c.name;
        const auto debugOutput = testing::internal::GetCapturedStderr();

        if (c.expected == nullptr)
            EXPECT_NE (debugOutput.find ((notFoundLine + c.name).toStdString()), std::string::npos) << c.name;
        else
            EXPECT_EQ (debugOutput.find (notFoundLine.toStdString()), std::string::npos) << c.name;
    }
}

TEST (ContainerComponent, RoundsOnlyTheOuterCornersOfItsGroup)
{
    const struct
    {
        const char* position;
        bool roundLeft, roundRight;
        std::array<bool, 4> rounded; // top-left, top-right, bottom-right, bottom-left
    } cases[] = {
        { "alone", true, true, { true, true, true, true } },
        { "first", true, false, { true, false, false, true } },
        { "middle", false, false, { false, false, false, false } },
        { "last", false, true, { false, true, true, false } },
    };

    for (const auto& c : cases)
    {
        ContainerComponent container;
        container.setSize (40, 30);
        container.cornerRadius = 8.5f;
        container.backgroundColour = juce::Colours::blue;
        container.outlineColour = juce::Colours::white;
        // A container alone in its group rounds all four corners. The first of a group rounds only
        // its left ones, the last only its right ones, and a middle one none.
        container.roundLeftCorners = c.roundLeft;
        container.roundRightCorners = c.roundRight;

        const auto image = render (container);

        // The outermost pixels that a square frame covers whole (it ends at x 39 and y 29);
        // a corner of radius 8 leaves them clear.
        const juce::Point<int> corners[] = { { 0, 0 }, { 38, 0 }, { 38, 28 }, { 0, 28 } };

        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (image.getPixelAt (corners[i].x, corners[i].y).getAlpha(), c.rounded[i] ? 0 : 255)
                << c.position << " container, corner " << i;

        // Away from the frame, the centre shows the background darkened by 0.1, whatever the
        // corners.
        EXPECT_EQ (image.getPixelAt (20, 15), juce::Colours::blue.darker (0.1f)) << c.position;
    }
}

TEST (ContainerComponent, PaintsTheBandAndThenTheTintOverItsChildren)
{
    const struct
    {
        juce::Colour background;
        float headerOpacity;
        juce::Colour inBand, belowBand;
    } cases[] = {
        { {}, 1.0f, juce::Colours::red, juce::Colours::green },
        { {}, 0.0f, juce::Colours::green, juce::Colours::green },
        { juce::Colours::blue, 1.0f, juce::Colours::blue.darker (0.1f), juce::Colours::blue.darker (0.1f) },
    };

    for (const auto& c : cases)
    {
        // The child covers the whole container, so any pixel that is not green shows something
        // painted over it.
        SolidComponent child (juce::Colours::green);
        ContainerComponent container;
        container.setSize (40, 30);
        container.addAndMakeVisible (child);
        child.setBounds (container.getLocalBounds());

        container.cornerRadius = 4.0f;
        container.showHeader = true;
        container.headerColour = juce::Colours::red;
        container.headerOpacity = c.headerOpacity;
        // The band covers rows 0 to 9, so (20, 5) lies inside it and (20, 20) lies below it.
        container.headerHeight = 10;
        container.backgroundColour = c.background;

        const auto image = render (container);
        // A default-constructed colour is fully transparent. With no background, the band shows
        // over the green child at opacity 1 and vanishes at 0. An opaque blue background hides
        // both the band and the child, which shows it is painted after them.
        EXPECT_EQ (image.getPixelAt (20, 5), c.inBand) << c.background.toString();
        EXPECT_EQ (image.getPixelAt (20, 20), c.belowBand) << c.background.toString();
    }
}

//==============================================================================
TEST (GraphicsHelper, RoundedRectangleKeepsInsideTheRightAndBottomEdgesAndRoundsTheChosenCorners)
{
    // The area ends at x 60 and y 50, yet the path stays within x 59 and y 49, as the bounds check
    // below expects.
    const juce::Rectangle<float> area (10.0f, 20.0f, 50.0f, 30.0f);
    // Each point is half a pixel in from a corner: a square corner covers it, and a radius of 6
    // cuts it off.
    const juce::Point<float> nearCorners[] = { { 10.5f, 20.5f }, { 58.5f, 20.5f }, { 58.5f, 48.5f }, { 10.5f, 48.5f } };

    const struct
    {
        int radius;
        std::array<bool, 4> round;  // top-left, top-right, bottom-right, bottom-left
        std::array<bool, 4> inside; // whether the point near each corner is inside
    } cases[] = {
        { 0, { true, true, true, true }, { true, true, true, true } }, // a plain rectangle
        { 6, { true, true, true, true }, { false, false, false, false } },
        { 6, { false, true, false, false }, { true, false, true, true } },
        { 6, { true, false, false, true }, { false, true, true, false } },
    };

    for (const auto& c : cases)
    {
        // The four flags choose the rounded corners in the order top-left, top-right,
        // bottom-right, bottom-left.
        const auto path = GraphicsHelper::CreateRoundedRectangle (area, c.radius, c.round[0], c.round[1], c.round[2], c.round[3], false);

        // The bounds are 49 x 29 for a 50 x 30 area, whatever the radius or flags.
        EXPECT_EQ (path.getBounds().toNearestInt(), juce::Rectangle<int> (10, 20, 49, 29)) << "radius " << c.radius;
        EXPECT_FALSE (path.contains (59.5f, 35.0f)) << "the right edge is at x + width - 1";
        EXPECT_FALSE (path.contains (35.0f, 49.5f)) << "the bottom edge is at y + height - 1";
        EXPECT_TRUE (path.contains (35.0f, 35.0f));

        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (path.contains (nearCorners[i]), c.inside[i]) << "radius " << c.radius << ", corner " << i;
    }
}

TEST (GraphicsHelper, EasingCurves)
{
    const struct
    {
        float t, frequency, expected;
    } pulses[] = {
        { 0.0f, 1.0f, 0.5f },
        { 0.0f, 3.5f, 0.5f },
        { 0.25f, 1.0f, 0.99999984f }, // (sin (1.57) + 1) / 2
        { 0.125f, 2.0f, 0.99999984f },
        { 0.5f, 1.0f, 0.50079632f }, // a cycle is 6.28, not 2 pi: not yet back at 0.5
    };

    // The expected values fit (sin (6.28 × frequency × t) + 1) / 2. For example, t 0.125 at
    // frequency 2 is the same quarter cycle as t 0.25 at frequency 1.
    for (const auto& p : pulses)
        EXPECT_NEAR (GraphicsHelper::Pulse (p.t, p.frequency), p.expected, 1.0e-6f) << p.t << " at " << p.frequency;

    // Because 6.28 falls short of 2 pi, the peak at a quarter cycle stays just under 1.
    EXPECT_LT (GraphicsHelper::Pulse (0.25f, 1.0f), 1.0f);

    const struct
    {
        float t, expected;
    } blends[] = { { 0.0f, 0.0f }, { 0.25f, 0.15625f }, { 0.5f, 0.5f }, { 1.0f, 1.0f } };

    // The expected values fit t × t × (3 − 2t): 0.25 gives 0.0625 × 2.5 = 0.15625. The curve runs
    // from 0 to 1 and passes 0.5 at the middle.
    for (const auto& b : blends)
        EXPECT_FLOAT_EQ (GraphicsHelper::BezierBlend (b.t), b.expected) << b.t;
}

TEST (GraphicsHelper, CursorIsFittedIntoTheAreaKeepingItsProportions)
{
    juce::DrawableComposite cursor;
    auto shape = std::make_unique<juce::DrawablePath>();
    juce::Path tall;
    // A tall 10 x 20 shape, so the fit into a square area is limited by its height.
    tall.addRectangle (0.0f, 0.0f, 10.0f, 20.0f);
    shape->setPath (tall);
    cursor.addAndMakeVisible (shape.release()); // the composite deletes its children

    juce::Image image (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (image);
        GraphicsHelper::RenderUserCursor (image.getBounds(), juce::Colours::orange, &cursor, g);
    }

    // 1:2 fitted into 40 x 40 and centred: x from 10 to 30, the full height.
    EXPECT_EQ (image.getPixelAt (20, 1), juce::Colours::orange);
    // (11, 38) lies just inside the left and bottom edges. (5, 20) and (34, 20) lie outside the
    // fitted width, one on each side.
    EXPECT_EQ (image.getPixelAt (11, 38), juce::Colours::orange);
    EXPECT_EQ (image.getPixelAt (5, 20).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (34, 20).getAlpha(), 0);

    juce::Image untouched (juce::Image::ARGB, 40, 40, true);
    {
        juce::Graphics g (untouched);
        // With no cursor drawable nothing is drawn, and the image stays fully clear.
        GraphicsHelper::RenderUserCursor (untouched.getBounds(), juce::Colours::orange, nullptr, g);
    }
    const auto drawn = [] (juce::Colour p)
    { return p.getAlpha() != 0; };
    EXPECT_EQ (countPixels (untouched, drawn), 0);
}

//==============================================================================
TEST (LoadingSpinner, DrawsTheDefaultWaitAnimationWhateverItsOwnLook)
{
    // This look fills everything red, so any red pixel would show that the spinner drew through
    // it.
    struct BlockLook : public juce::LookAndFeel_V4
    {
        void drawSpinningWaitAnimation (juce::Graphics& g, const juce::Colour&, int, int, int, int) override
        {
            g.fillAll (juce::Colours::red);
        }
    } blockLook;

    LoadingSpinner spinner;
    EXPECT_FALSE (spinner.isTimerRunning()) << "nothing animates a new spinner";

    spinner.setLookAndFeel (&blockLook);
    spinner.setSize (48, 48);
    spinner.spinnerColour = juce::Colours::blue;

    const auto image = render (spinner);
    spinner.setLookAndFeel (nullptr);

    const auto blue = [] (juce::Colour p)
    { return p.getAlpha() > 0 && p.getBlue() > 200; };
    const auto red = [] (juce::Colour p)
    { return p.getAlpha() > 0 && p.getRed() > 100; };
    // More than 20 bluish pixels show the wait animation drew in spinnerColour. No red shows that
    // the look set on the spinner was not used for it.
    EXPECT_GT (countPixels (image, blue), 20);
    EXPECT_EQ (countPixels (image, red), 0) << "the spinner's own look is not used";
}

//==============================================================================
TEST (DocumentWindowExt, CloseButtonHidesTheWindowAndTheViewWhichCanBeShownAgain)
{
    juce::Component view;
    DocumentWindowExt window ("Settings", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    // Not owned, so the window leaves the view alive when it goes. Setting the content also shows
    // the view, as the assertion below requires.
    window.setContentNonOwned (&view, false);
    window.setVisible (true);
    ASSERT_TRUE (view.isVisible());

    // The title bar enables its buttons only in the active window, which needs a display, so
    // this calls what the close button calls.
    ASSERT_NE (window.getCloseButton(), nullptr);
    window.closeButtonPressed();

    // Closing hides rather than deletes: the window and the view are both hidden, and the content
    // stays attached.
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (view.isVisible());
    EXPECT_EQ (window.getContentComponent(), &view) << "hidden, not torn down";

    // Showing the window again also shows the view, with the same content in place.
    window.setVisible (true);
    EXPECT_TRUE (view.isVisible());
    EXPECT_EQ (window.getContentComponent(), &view);
}

TEST (DocumentWindowExt, UIMessageNamingTheWindowAfterTheFirstTildeHidesOnlyIt)
{
    DocumentWindowExt settings ("Settings", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    DocumentWindowExt login ("Login", juce::Colours::black, juce::DocumentWindow::closeButton, false);

    const struct
    {
        juce::String message;
        bool settingsShown, loginShown;
    } cases[] = {
        { "close~Settings", false, true },
        { "HIDE~sEtTiNgS", false, true },
        { "Settings~Login~extra", true, false }, // only the text between the first and second "~"
        { "Settings", true, true },              // no "~": not a UI message
        { "close~Setting", true, true },
        { "close~", true, true },
    };

    for (const auto& c : cases)
    {
        // Both windows are shown before each case, so each result depends on that case's message
        // alone.
        settings.setVisible (true);
        login.setVisible (true);

        // Both windows get the same message, as a broadcast would deliver it. A window hides only
        // if the text between the first and second "~" equals its name, ignoring case, so
        // "close~Setting" and "close~" match neither.
        settings.actionListenerCallback (c.message);
        login.actionListenerCallback (c.message);

        EXPECT_EQ (settings.isVisible(), c.settingsShown) << c.message;
        EXPECT_EQ (login.isVisible(), c.loginShown) << c.message;
    }
}

} // namespace widget_tests
} // namespace
