/*
 * Tests of ViewComponent and ViewManager: lookup of components by type and short name, anchored
 * layout on resize, locking inputs by UI message, painting of background and icons, and building
 * views from the embedded resources, from a resource folder or from a build context passed in.
 * Most tests build a TestView and put components into it through the helpers below, then resize
 * it, send it messages or render it and check bounds, flags or pixels. Tests that use
 * QvRepo::componentManager first create a UiContext. The build-context test asserts that the style
 * and event globals are empty and deletes the ConfigReader instance again when it ends.
 */
#include "Components/ContainerComponent.h"
#include "Components/LoadingSpinner.h"
#include "Logic/Config/ConfigReader.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/ViewManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"
#include "Support/UiContext.h"
#include "Views/MainView.h"

#include <gtest/gtest.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace view_tests
{

namespace
{
// Creates a default-constructed component, names and places it, makes it a visible child and moves
// ownership into view.components, which is where the view's lookups search; empty bounds by
// default.
template <typename ComponentType = juce::Component>
ComponentType* addNamed (ViewComponent& view, const juce::String& name, juce::Rectangle<int> bounds = {})
{
    auto component = std::make_unique<ComponentType>();
    component->setName (name);
    component->setBounds (bounds);
    view.addAndMakeVisible (component.get());
    // After the move the local pointer is empty, so the result comes from components.back(); the
    // static_cast holds because the object was made as ComponentType.
    view.components.push_back (std::move (component));
    return static_cast<ComponentType*> (view.components.back().get());
}

// Adds a child to a container while the test-local vector keeps ownership, so the child is never
// in view.components itself.
juce::Component* addChild (std::vector<std::unique_ptr<juce::Component>>& owner, juce::Component& parent, const juce::String& name)
{
    owner.push_back (std::make_unique<juce::Component> (name));
    parent.addAndMakeVisible (owner.back().get());
    return owner.back().get();
}
} // namespace

TEST (ViewComponent, FindsComponentsByTypeAndByNameOneLevelDeep)
{
    // Declared before the view, so it is destroyed after it; the panel's children are destroyed
    // once the panel is gone.
    std::vector<std::unique_ptr<juce::Component>> children;
    TestView view;
    auto* loginButton = addNamed (view, "Button.Login");
    auto* loginInput = addNamed (view, "Input.Login");
    auto* cancel = addNamed (view, "Button.Cancel");
    auto* panel = addNamed (view, "Container.Panel");
    auto* inPanel = addChild (children, *panel, "Button.Inside");
    auto* nested = addChild (children, *panel, "Container.Nested");
    addChild (children, *nested, "Button.Deep");
    auto* noDot = addNamed (view, "NoDot");

    // The type is the part before the dot, matched without regard to case and in component order;
    // Button.Inside is missing because only entries of view.components are searched by type.
    EXPECT_EQ (view.FindComponentsByType ("button"), (std::vector<juce::Component*> { loginButton, cancel }));
    EXPECT_EQ (view.FindComponentsByType ("Input"), (std::vector<juce::Component*> { loginInput }));
    EXPECT_TRUE (view.FindComponentsByType ("Label").empty());

    struct Case
    {
        const char* name;
        juce::Component* expected;
    };

    // The short name is the part after the dot, also matched without regard to case; the search
    // also reaches the direct children of top-level components, but not their children.
    const Case cases[] = {
        { "login", loginButton }, // the first of that name in component order
        { "Cancel", cancel },
        { "Inside", inPanel }, // inside a container
        { "Nested", nested },
        { "Deep", nullptr }, // inside a container inside a container
        { "", noDot },       // a name without a dot has an empty short name
        { "Missing", nullptr },
    };

    for (const auto& c : cases)
        EXPECT_EQ (view.FindComponentByName (c.name), c.expected) << c.name;
}

TEST (ViewComponent, KeepsAnchoredComponentsAtTheirDistanceFromTheBottom)
{
    struct Case
    {
        int flags;
        juce::Rectangle<int> designed;
        int resizedHeight;
        juce::Rectangle<int> expected;
    };

    // Designed in a view 300 high.
    const Case cases[] = {
        { ViewComponent::anchorTop, { 5, 250, 40, 30 }, 400, { 5, 350, 40, 30 } },
        { ViewComponent::anchorBottom, { 5, 100, 40, 150 }, 400, { 5, 100, 40, 250 } },
        { ViewComponent::anchorBottom, { 5, 100, 40, 150 }, 120, { 5, 70, 40, 0 } },
        // Both: the distance is the top's (200); the bottom rule runs first, then the top rule.
        { ViewComponent::anchorTop | ViewComponent::anchorBottom, { 5, 100, 40, 150 }, 400, { 5, 200, 40, 100 } },
    };

    // Worked numbers for a view 300 high: anchorTop keeps 300 - 250 = 50 above the bottom, so at
    // 400 y is 350. anchorBottom keeps the bottom edge 50 from the bottom: at 400 it ends at 350,
    // so the height is 250; at 120 it would end at 70, above y = 100, so the top moves to 70 and
    // the height is 0. With both flags the distance is 300 - 100 = 200: the bottom goes to 200
    // (height 100) and then y goes to 200.
    for (const auto& c : cases)
    {
        TestView view;
        view.setSize (200, 300);
        auto* component = addNamed (view, "Text.Anchored", c.designed);
        view.anchorPoints.push_back ({ c.flags, component });

        // Called while the view is still 300 high, so the distances are measured from the designed
        // bounds; the later setSize is what applies them.
        ViewManager manager;
        manager.InitializeAnchorPoints (&view);
        view.setSize (200, c.resizedHeight);
        EXPECT_EQ (component->getBounds(), c.expected) << "flags " << c.flags << " to height " << c.resizedHeight;
    }

    // Two anchored components of one name share the later one's distance.
    TestView view;
    view.setSize (200, 300);
    auto* first = addNamed (view, "Text.Same", { 0, 250, 10, 10 });
    auto* second = addNamed (view, "Text.Same", { 0, 200, 10, 10 });
    view.anchorPoints.push_back ({ ViewComponent::anchorTop, first });
    view.anchorPoints.push_back ({ ViewComponent::anchorTop, second });
    ViewManager().InitializeAnchorPoints (&view);
    // Offsets are keyed by the hash of the full name, so the second component's 300 - 200 = 100
    // replaces the first one's 50.
    EXPECT_EQ (view.anchorOffsets.at (juce::String ("Text.Same").hash()), 100);
}

TEST (ViewComponent, LocksAndUnlocksInputsByUIMessageWhileVisible)
{
    TestView view;
    auto* email = addNamed<juce::TextEditor> (view, "Input.Email");
    addNamed (view, "Text.Email2");

    // The lock message is sent while the view is hidden, and the field must stay editable.
    view.setVisible (false);
    view.actionListenerCallback ("ui_component_lock~Input.Email");
    EXPECT_FALSE (email->isReadOnly()) << "a hidden view ignores messages";

    view.setVisible (true);
    // The steps run in order and the read-only state carries over from one step to the next. The
    // message name is matched without regard to case, and the target after the tilde is a full
    // component name. An unknown name, a missing target and a target that is not a text editor all
    // leave the Email field unlocked.
    const std::pair<const char*, bool> steps[] = {
        { "UI_COMPONENT_LOCK~Input.Email", true },
        { "ui_component_unlock~Input.Email", false },
        { "ui_component_lock~Input.Other", false },
        { "ui_component_lock", false },
        { "ui_component_lock~Text.Email2", false },
    };

    for (const auto& [message, readOnly] : steps)
    {
        view.actionListenerCallback (message);
        EXPECT_EQ (email->isReadOnly(), readOnly) << message;
    }
}

TEST (ViewComponent, PaintsItsBackgroundAndIconsWithColoursAndDiagonalGradients)
{
    UiContext context;
    TestView view;
    view.setSize (100, 100);
    view.backgroundColour = juce::Colour (0xFF1D1734);
    // The icons go through the shared factory, which the UiContext above provides; Stop gets a
    // flat colour and LogoShield a two-stop gradient.
    QvRepo::componentManager->AddComponents (&view, parseObject (R"({ "Component": [
        { "Type": "SVG", "File": "Stop", "X": 0, "Y": 0, "Width": 40, "Height": 40, "Color": "#04C564" },
        { "Type": "SVG", "File": "LogoShield", "X": 50, "Y": 10, "Width": 45, "Height": 80,
          "Gradient": { "Color": [ { "Color": "FF0000", "Percentage": 0 }, { "Color": "0000FF", "Percentage": 1 } ] } }
    ] })"));

    const auto image = render (view);
    EXPECT_EQ (image.getPixelAt (45, 95).getARGB(), 0xFF1D1734u) << "background";
    EXPECT_EQ (image.getPixelAt (20, 20).getARGB(), 0xFF04C564u) << "the stop square, filled with its colour";

    // From the right edge at height y + h - w down to the bottom-left corner: red above right, blue below left.
    const auto upperRight = image.getPixelAt (88, 40), lowerLeft = image.getPixelAt (56, 80);
    EXPECT_GT (upperRight.getRed(), upperRight.getBlue());
    EXPECT_GT (lowerLeft.getBlue(), lowerLeft.getRed());
}

TEST (ViewManager, BuildsTheEmbeddedMainViewAndRecordsTheViewToOpen)
{
    // With no folder given, the context uses the embedded resources, which hold the main view.
    UiContext context;
    ViewManager manager (QvRepo::componentManager.get());
    manager.InitializeViews (nullptr);

    // Asked for by the lower-case name, while the recorded current view below is "Main".
    auto* entry = manager.GetView ("main");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->type, 0);
    EXPECT_EQ (entry->window, nullptr);
    ASSERT_NE (dynamic_cast<MainView*> (entry->view), nullptr);
    EXPECT_EQ (entry->view->getBounds(), juce::Rectangle<int> (0, 0, 375, 300));
    EXPECT_EQ (entry->view->backgroundColour.getARGB(), 0xFF1D1734u);
    EXPECT_EQ (entry->view->svgs.size(), 4u);
    EXPECT_EQ (entry->view->components.size(), 3u);

    auto* status = dynamic_cast<juce::Label*> (entry->view->FindComponentByName ("ConnectionStatus"));
    ASSERT_NE (status, nullptr);
    EXPECT_EQ (status->getText(), "Connected") << "the first of the two components of that name";

    EXPECT_EQ (manager.GetCurrentView(), "Main");
    // Settings is not built here, so nothing is returned, yet the name becomes the current view.
    EXPECT_EQ (manager.OpenView ("Settings", 0, 0), nullptr);
    EXPECT_EQ (manager.GetCurrentView(), "Settings") << "recorded although nothing is shown";
    // InitializeViews got no editor, so the view is found and recorded but not shown.
    EXPECT_EQ (manager.OpenView ("main", 0, 0), entry) << "no editor: found, recorded, not shown";
    EXPECT_EQ (manager.GetCurrentView(), "main");
}

TEST (ViewManager, BuildsWithTheContextItIsGivenAndReadsNoGlobal)
{
    // A build of its own beside an empty application context: its styles, its bus, its flag.
    ConfigReader::deleteInstance();
    // Confirms the application globals are empty, so whatever the build uses must come from the
    // context below.
    ASSERT_EQ (QvRepo::styleManager, nullptr);
    ASSERT_EQ (QvRepo::eventManager, nullptr);

    StyleManager styles;
    styles.ImportStyles();
    EventManager bus;
    std::atomic<bool> linked { true };

    BuildContext context;
    context.styles = &styles;
    context.bus = &bus;
    context.isLinked = &linked;

    ComponentManager factory (context);
    // Each later lookup of styles, the bus and the link flag goes through this factory's context.
    factory.InitializeComponents();
    ViewManager manager (&factory);
    manager.InitializeViews (nullptr);

    auto* entry = manager.GetView ("Main");
    ASSERT_NE (entry, nullptr);
    auto* view = dynamic_cast<MainView*> (entry->view);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->backgroundColour.getARGB(), 0xFF1D1734u) << "from the build's style sheet";
    EXPECT_EQ (view->components.size(), 3u);

    auto* status = dynamic_cast<juce::Label*> (view->FindComponentByName ("ConnectionStatus"));
    ASSERT_NE (status, nullptr);
    view->setVisible (true);
    view->Initialize();
    EXPECT_EQ (status->getText(), "Connected") << "the build's link flag";

    // A spinner the same factory builds listens on the same bus.
    factory.AddComponent (view, nullptr, parseObject (R"({ "Type": "LoadingSpinner", "Name": "Busy", "onEvent": "busy" })"));
    auto* spinner = dynamic_cast<LoadingSpinner*> (view->FindComponentByName ("Busy"));
    ASSERT_NE (spinner, nullptr);

    // Clearing the flag and sending qv_connected~0 should turn the status to Disconnected, and
    // busy should show the spinner; both are delivered through the message loop, so the check
    // pumps messages for up to 2000 ms.
    linked = false;
    bus.SendUIMessage ("qv_connected~0");
    bus.SendUIMessage ("busy");
    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return status->getText() == "Disconnected" && spinner->isVisible(); },
                                                 2000));
    // Deleted again so later tests begin with no configuration instance.
    ConfigReader::deleteInstance();
}

TEST (ViewManager, BuildsOnlyKnownViewsAndGroupsContainersByPosition)
{
    TemporaryFolder resources;
    resources.write ("Global.json", R"({ "Global": { "PrimaryBackgroundColor": "#102030" } })");
    resources.write ("Settings.json", R"({ "View": { "Name": "Settings", "Type": "Main" } })");
    // View here is an array, not an object, so this file is skipped and leads to no view.
    resources.write ("NotAView.json", R"({ "View": [ 1, 2 ] })");
    resources.write ("Main.json", R"({ "View": { "Name": "Main", "Type": "Main", "Width": 300.9, "Height": 200,
                                      "BackgroundColor": "Missing" } })");
    UiContext context (resources.getFile());

    testing::internal::CaptureStderr();
    ViewManager manager (QvRepo::componentManager.get());
    manager.InitializeViews (nullptr);
    // Settings has a valid description yet is not built, and the message on stderr says so.
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("View Settings not created"), std::string::npos);

    auto* entry = manager.GetView ("Main");
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (manager.GetView ("Settings"), nullptr);
    // The width 300.9 is truncated to 300.
    EXPECT_EQ (entry->view->getWidth(), 300);
    // The named colour is not in the style sheet, so the lookup falls back instead of failing.
    EXPECT_EQ (entry->view->backgroundColour.getARGB(), 0x000000FFu) << "a colour the sheet lacks is transparent";

    // Three containers of one group at x = 200, 10 and 100, and one alone.
    auto* view = entry->view;
    // Group members are ordered by x, not by the order they were added: 10 first, 100 in the
    // middle, 200 last.
    const int xs[] = { 200, 10, 100 };
    ContainerComponent* members[3];
    for (int i = 0; i < 3; ++i)
    {
        members[i] = addNamed<ContainerComponent> (*view, "Container.G" + juce::String (i), { xs[i], 0, 50, 20 });
        members[i]->groupName = "segments";
    }
    auto* alone = addNamed<ContainerComponent> (*view, "Container.Alone", { 0, 50, 50, 20 });
    alone->groupName = "single";

    // The first member gets round left corners, the last round right corners and a middle one
    // neither; a group with a single member gets both.
    manager.InitializeButtonGroups (view);
    EXPECT_TRUE (members[1]->roundLeftCorners && ! members[1]->roundRightCorners) << "x = 10 is first";
    EXPECT_TRUE (! members[2]->roundLeftCorners && ! members[2]->roundRightCorners) << "x = 100 is in the middle";
    EXPECT_TRUE (! members[0]->roundLeftCorners && members[0]->roundRightCorners) << "x = 200 is last";
    EXPECT_TRUE (alone->roundLeftCorners && alone->roundRightCorners);
}

} // namespace view_tests
} // namespace
