/*
 * Turns each "View" description from the style manager into a ViewComponent. A view whose Type is
 * not "Main" is wrapped in a hidden, always-on-top DocumentWindowExt; the factory fills the view
 * with components, and post-build passes then wire mandatory fields, button groups and anchor
 * offsets. viewComponents and windows own the objects, while views holds raw (window, view, type)
 * entries, with type 0 for a view embedded in the host and 1 for a windowed one. OpenView either
 * swaps an embedded view into the host or shows its window, and HideAllWindows and CloseWindow
 * only hide windows.
 */
#include "Logic/Factory/ViewManager.h"

#include "Components/ContainerComponent.h"
#include "Components/DocumentWindowExt.h"
#include "Components/GraphicsHelper.h"
#include "Components/ShapeButtonExt.h"
#include "Components/TextEditorExt.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Views/MainView.h"

#include <algorithm>
#include <cmath>
#include <map>

ViewManager::ViewManager (ComponentManager* componentFactory)
    : factory (componentFactory)
{
}

ViewManager::~ViewManager()
{
    // Views first, last built first; a window then finds its content gone and deletes
    // nothing twice.
    for (auto& window : windows)
        if (window != nullptr)
            window->clearContentComponent();

    while (! viewComponents.empty())
        viewComponents.pop_back();

    while (! windows.empty())
        windows.pop_back();
}

//==============================================================================
StyleManager* ViewManager::getStyles() const
{
    return factory != nullptr ? factory->getContext().styles : nullptr;
}

// The host is stored before any view is built, because OpenView later mounts embedded views into
// it.
void ViewManager::InitializeViews (juce::Component* parent)
{
    host = parent;
    CalculateAdjustments();

    if (auto* styles = getStyles())
        for (const auto& description : styles->GetStyles ("View"))
            CreateView (description, parent);
}

void ViewManager::CalculateAdjustments()
{
    auto* styles = getStyles();

    if (styles == nullptr)
        return;

    // For example, a Global Width of 1280 on a user area 2560 wide gives a widthAdjustment of 0.5.
    const auto width = (float) styles->GetProperty ("Global", "Width");
    const auto height = (float) styles->GetProperty ("Global", "Height");

    // Without a display (a headless host) there is no usable area to compare with.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        const auto area = display->userArea;

        // With no primary display, or an empty user area, the adjustments keep whatever values
        // they already had.
        if (area.getWidth() > 0 && area.getHeight() > 0)
        {
            widthAdjustment = width / (float) area.getWidth();
            heightAdjustment = height / (float) area.getHeight();
        }
    }
}

std::unique_ptr<ViewComponent> ViewManager::CreateViewComponent (const juce::String& type, juce::Component*)
{
    // Only the name "Main" yields a view; any other name is logged and gives null, and CreateView
    // then drops the description.
    if (type.equalsIgnoreCase ("Main"))
        return std::make_unique<MainView> (factory != nullptr ? factory->getContext() : BuildContext());

    juce::Logger::outputDebugString ("View " + type + " not created");
    return {};
}

void ViewManager::CreateView (const juce::var& description, juce::Component* parent)
{
    auto* viewObject = description["View"].getDynamicObject();

    if (viewObject == nullptr)
    {
        juce::Logger::outputDebugString ("View description skipped: \"View\" is not an object");
        return;
    }

    const auto name = viewObject->getProperty ("Name").toString();
    const auto colourName = viewObject->getProperty ("BackgroundColor").toString();
    const auto resizableVertically = (bool) viewObject->getProperty ("Resizeable-Vertical");
    // Truncated toward zero, within the range every component position keeps to.
    const auto toSize = [] (const juce::var& value)
    { return ComponentManager::ToCoordinate (std::trunc (juce::jmax (0.0, (double) value))); };
    // For example, -5 becomes 0 and 300.7 becomes 300 before ToCoordinate.
    const auto width = toSize (viewObject->getProperty ("Width"));
    const auto height = toSize (viewObject->getProperty ("Height"));
    // Embedded-ness comes from the "Type" property, while the view class is chosen by "Name".
    const auto embedded = viewObject->getProperty ("Type").toString().equalsIgnoreCase ("Main");

    auto* styles = getStyles();
    const auto colourText = styles != nullptr ? styles->GetProperty ("Global", colourName).toString() : juce::String();
    // The global colour text gets an "FF" prefix, so a six-digit entry becomes fully opaque.
    const auto background = juce::Colour::fromString ("FF" + colourText);

    auto view = CreateViewComponent (name, parent);

    if (view == nullptr)
        return;

    view->setSize (width, height);
    view->backgroundColour = background;
    view->setOpaque (true);
    view->setName (name);

    DocumentWindowExt* window = nullptr;

    if (! embedded)
    {
        auto owned = std::make_unique<DocumentWindowExt> (name, background, juce::DocumentWindow::closeButton, true);
        window = owned.get();
        window->setOpaque (true);
        window->setUsingNativeTitleBar (false);
        window->centreWithSize (width, height);
        // The window shows the view without owning it; viewComponents keeps ownership, which is
        // why the destructor detaches content first.
        window->setContentNonOwned (view.get(), true);
        view->setVisible (false);
        window->setVisible (false);

        if (resizableVertically)
        {
            window->setResizable (true, true);
            // The width is locked, the minimum height adds the title bar to the described height,
            // and the height can grow up to 2000.
            window->setResizeLimits (width, height + window->getTitleBarHeight(), width, 2000);
        }

        window->setAlwaysOnTop (true);
        windows.push_back (std::move (owned));
    }

    // Components are added only after the view is sized, and before InitializeView, whose passes
    // search the built components.
    if (factory != nullptr)
        factory->AddComponents (view.get(), viewObject);

    InitializeView (view.get());

    // The raw view pointer stays valid after the move, because viewComponents owns the object.
    views.push_back ({ window, view.get(), embedded ? 0 : 1 });
    viewComponents.push_back (std::move (view));
}

ViewManager::ViewEntry* ViewManager::GetView (const juce::String& name)
{
    for (auto& entry : views)
    {
        // A view's name or its window's name matches, ignoring case; the first entry that matches
        // wins.
        if (entry.view != nullptr && entry.view->getName().equalsIgnoreCase (name))
            return &entry;

        if (entry.window != nullptr && entry.window->getName().equalsIgnoreCase (name))
            return &entry;
    }

    return nullptr;
}

//==============================================================================
void ViewManager::InitializeView (ViewComponent* view)
{
    InitializeMandatoryFields (view);
    BindErrorMessages (view);
    InitializeButtonGroups (view);
    InitializeAnchorPoints (view);
}

void ViewManager::InitializeMandatoryFields (ViewComponent* view)
{
    // Only ShapeButtonExt buttons that list mandatory field names are wired; names that match no
    // TextEditorExt are skipped silently.
    for (auto* component : view->FindComponentsByType ("Button"))
        if (auto* button = dynamic_cast<ShapeButtonExt*> (component); button != nullptr && ! button->mandatoryFieldNames.empty())
            BindMandatoryFields (button, view);
}

void ViewManager::BindMandatoryFields (ShapeButtonExt* button, ViewComponent* view)
{
    // The button hears every change of its inputs and enables itself when all hold text.
    for (const auto& name : button->mandatoryFieldNames)
        if (auto* input = dynamic_cast<TextEditorExt*> (view->FindComponentByName (name)))
            input->addListener (button);
}

void ViewManager::BindErrorMessages (ViewComponent* view)
{
    // The error component is only looked up: nothing shows a button's errors yet.
    for (auto* component : view->FindComponentsByType ("Button"))
        if (auto* button = dynamic_cast<ShapeButtonExt*> (component); button != nullptr && button->errorComponentName.isNotEmpty())
            juce::ignoreUnused (view->FindComponentByName (button->errorComponentName));
}

void ViewManager::InitializeButtonGroups (ViewComponent* view)
{
    // Keyed by the group name's hash, so buttons and containers with the same group name form one
    // group.
    std::map<size_t, std::vector<juce::Component*>> groups;

    for (auto* component : view->FindComponentsByType ("Button"))
        if (auto* button = dynamic_cast<ShapeButtonExt*> (component); button != nullptr && button->groupName.isNotEmpty())
            groups[button->groupName.hash()].push_back (button);

    for (auto* component : view->FindComponentsByType ("Container"))
        if (auto* container = dynamic_cast<ContainerComponent*> (component); container != nullptr && container->groupName.isNotEmpty())
            groups[container->groupName.hash()].push_back (container);

    for (auto& [key, members] : groups)
    {
        // Sorted left to right; the stable sort keeps buttons ahead of containers when their x is
        // equal.
        std::stable_sort (members.begin(), members.end(), [] (auto* a, auto* b)
                          { return a->getX() < b->getX(); });

        for (size_t i = 0; i < members.size(); ++i)
        {
            // A group of one is both first and last, so both of its sides get rounded.
            const auto first = i == 0;
            const auto last = i == members.size() - 1;

            if (auto* button = dynamic_cast<ShapeButtonExt*> (members[i]))
            {
                // Only the group's outer corners are rounded.
                const auto shape = GraphicsHelper::CreateRoundedRectangle (button->getBounds().toFloat(), (int) button->cornerRadius,
                                                                           first, last, last, first, false);
                button->setShape (shape, true, true, false);
                button->repaint();
            }
            else if (auto* container = dynamic_cast<ContainerComponent*> (members[i]))
            {
                container->roundLeftCorners = first;
                container->roundRightCorners = last;
                container->repaint();
            }
        }
    }
}

void ViewManager::InitializeAnchorPoints (ViewComponent* view)
{
    for (const auto& anchor : view->anchorPoints)
    {
        if (anchor.component == nullptr)
            continue;

        const auto key = anchor.component->getName().hash();

        if ((anchor.flags & ViewComponent::anchorTop) != 0)
            view->anchorOffsets[key] = view->getHeight() - anchor.component->getY();
        else if ((anchor.flags & ViewComponent::anchorBottom) != 0)
            view->anchorOffsets[key] = view->getHeight() - anchor.component->getY() - anchor.component->getHeight();
    }
}

//==============================================================================
juce::String ViewManager::GetCurrentView() const
{
    // Falls back to "Main" before any view has been opened.
    return currentView.isNotEmpty() ? currentView : juce::String ("Main");
}

ViewManager::ViewEntry* ViewManager::OpenView (const juce::String& name, int x, int y)
{
    auto* entry = GetView (name);
    auto* editor = host.getComponent();

    if (entry == nullptr || editor == nullptr)
    {
        // The name is recorded even when no view matches it or the host is gone; the returned
        // entry may then be null.
        currentView = name;
        return entry;
    }

    auto* view = entry->view;

    if (entry->type == 0)
    {
        currentView = name;
        view->hostComponent = editor;
        // The host shows one embedded view at a time, and Initialize runs on every open.
        editor->removeAllChildren();
        editor->setSize (view->getWidth(), view->getHeight());
        editor->addAndMakeVisible (view);
        view->Initialize();
        return entry;
    }

    if (entry->window == nullptr)
        return entry;

    const auto onScreen = editor->getScreenPosition();
    // The host's centre on screen, in integers: a left edge of 100 and a width of 801 give (200 +
    // 801) / 2 = 500.
    const auto centre = juce::Point<int> ((2 * onScreen.x + editor->getWidth()) / 2, (2 * onScreen.y + editor->getHeight()) / 2);

    if (! entry->window->isVisible())
        view->Initialize();

    // (0, 0) means "centre on the host"; any other pair places the window's top-left corner.
    if (x != 0 || y != 0)
        entry->window->setTopLeftPosition (x, y);
    else
        entry->window->setCentrePosition (centre);

    entry->window->setVisible (true);
    return entry;
}

void ViewManager::HideAllWindows()
{
    for (const auto& entry : views)
        if (entry.type == 1 && entry.window != nullptr && entry.window->isVisible())
            entry.window->setVisible (false);
}

void ViewManager::CloseWindow (const juce::String& name)
{
    // Closing only hides the window; the window and its view stay owned and can be reopened with
    // OpenView.
    if (auto* entry = GetView (name); entry != nullptr && entry->type == 1 && entry->window != nullptr)
        entry->window->setVisible (false);
}
