/*
 * Builds combo boxes, containers and loading spinners from JSON descriptions through the shared
 * component manager, then checks the result: menu layout and selection, colours taken from the
 * description and from theme names, where each widget is parented, and how a spinner answers UI
 * messages. Each test opens a UiContext first and builds into a fresh TestView. It reaches the
 * built widgets through the view's components list or FindComponentByName. Menus are read back
 * with PopupMenu iterators, so the tests see the menu as JUCE holds it, not as the description
 * lists it.
 */
#include "Components/ComboBoxExt.h"
#include "Components/ContainerComponent.h"
#include "Components/LoadingSpinner.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/ComponentManager.h"
#include "Support/TestSupport.h"
#include "Support/UiContext.h"

#include <gtest/gtest.h>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace widget_creator_tests
{

namespace
{
// Adds one component for the description and returns the view's newest component, but only if it
// is a combo. If nothing is built, or another type is built, this gives nullptr in the fresh views
// used here, and every test asserts against that before use.
ComboBoxExt* buildCombo (TestView& view, const juce::String& description)
{
    QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (description));
    return view.components.empty() ? nullptr : dynamic_cast<ComboBoxExt*> (view.components.back().get());
}

/** "A", "-" for a separator, "B>" for a submenu B, the root menu's entries in order. */
juce::StringArray describe (const juce::PopupMenu& menu)
{
    juce::StringArray entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // A submenu's own entries are joined with commas after the ">". For example, submenu B
        // holding B1 and B2 reads "B>B1,B2" and stays a single entry of the caller's "|" list.
        entries.add (item.isSeparator ? juce::String ("-") : item.text + (item.subMenu != nullptr ? ">" + describe (*item.subMenu).joinIntoString (",") : juce::String()));
    }

    return entries;
}

const juce::PopupMenu::Item* findItem (const juce::PopupMenu& menu, const juce::String& text)
{
    // The second argument makes the iterator walk into submenus too, so an entry is found at any
    // depth. The first entry with that text wins.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}
} // namespace

TEST (ComboCreator, BuildsMenusInTheirQuirkyOrder)
{
    UiContext context;

    struct Case
    {
        const char* description;
        const char* menu; // entries joined by "|"
        int selectedId;
        const char* shownText;
    };

    // The expected menus pin these rules. With "Name": "ProjectMenu" before the items, a "Project"
    // header comes first and is selected. The lowercase name given after the items adds no header.
    // "---" and "-" both become separators. Entries after one with a submenu are dropped, so "C"
    // goes. A Text given after its submenu is lost. A submenu nested in a submenu surfaces at the
    // root before its parent, which is left empty. A non-object entry is skipped.
    const Case cases[] = {
        { R"({ "Type": "Combo", "Name": "ProjectMenu", "Menu-Item": [ { "Text": "Open", "OnClick": "M" } ] })", "Project|Open", 1, "Project" },
        // Id 1 is selected although no item has it: JUCE then reports no selection and shows no text.
        { R"({ "Type": "Combo", "Menu-Item": [ { "Text": "Open" } ], "Name": "projectmenu" })", "Open", 0, "" },
        { R"({ "Type": "Combo", "Name": "Tools", "Menu-Item": [ { "Text": "Open" }, { "Text": "---" }, { "Text": "-" } ] })", "Open|-|-", 0, "" },
        { R"({ "Type": "Combo", "Menu-Item": [ { "Text": "A" }, { "Text": "B", "Menu-Item": [ { "Text": "B1" }, { "Text": "B2" } ] }, { "Text": "C" } ] })", "A|B>B1,B2", 0, "" },
        { R"({ "Type": "Combo", "Menu-Item": [ { "Menu-Item": [ { "Text": "X" } ], "Text": "Late" } ] })", ">X", 0, "" },
        { R"({ "Type": "Combo", "Menu-Item": [ { "Text": "Outer", "Menu-Item": [ { "Text": "In", "Menu-Item": [ { "Text": "Deep" } ] } ] } ] })", "In>Deep|Outer>", 0, "" },
        { R"({ "Type": "Combo", "Menu-Item": [ "not an entry", { "Text": "Ok" } ] })", "Ok", 0, "" },
    };

    for (const auto& c : cases)
    {
        // Labels every failure in this iteration with its description, since all cases share one
        // set of assertions.
        SCOPED_TRACE (c.description);
        // A fresh view per case keeps buildCombo's back() on the combo just built.
        TestView view;
        auto* combo = buildCombo (view, c.description);
        ASSERT_NE (combo, nullptr);
        EXPECT_EQ (describe (*combo->getRootMenu()).joinIntoString ("|"), juce::String (c.menu));
        EXPECT_EQ (combo->getSelectedId(), c.selectedId);
        EXPECT_EQ (combo->getText(), juce::String (c.shownText));
        // The placeholder text is the same in every case, whatever the description holds.
        EXPECT_EQ (combo->getTextWhenNothingSelected(), "Select an option");
        EXPECT_EQ (combo->getParentComponent(), &view);
    }
}

TEST (ComboCreator, ChosenEntriesRunTheirMethodWithTheView)
{
    UiContext context;
    void* calledWith = nullptr;
    int calls = 0;
    // The lambda captures the locals by reference, so they must outlive every call. The one
    // registered name serves both as the entry's OnClick and as the combo's OnChange.
    MethodRepo::AddMethod ("ComboTestOpen", [&] (void* argument)
                           { calledWith = argument; ++calls; });

    TestView view;
    auto* combo = buildCombo (view, R"({ "Type": "Combo", "Name": "Tools", "OnChange": "ComboTestOpen", "Menu-Item": [
        { "Text": "Open", "OnClick": "ComboTestOpen" }, { "Text": "Nothing", "OnClick": "NotRegistered" } ] })");
    ASSERT_NE (combo, nullptr);

    auto* open = findItem (*combo->getRootMenu(), "Open");
    ASSERT_NE (open, nullptr);
    ASSERT_TRUE (open->action != nullptr);
    // Running the item's action directly does what choosing it from the popup would do. The method
    // receives the view, not the combo.
    open->action();
    EXPECT_EQ (calledWith, &view);
    // An entry naming an unregistered method still has an action, and running it leaves the count
    // at one.
    findItem (*combo->getRootMenu(), "Nothing")->action();
    EXPECT_EQ (calls, 1);

    // A change of selection without the keyboard focus (as while building) runs nothing.
    combo->addItem ("Picked", 5);
    // sendNotificationSync delivers the change at once, so the unchanged count cannot be a
    // delivery still waiting.
    combo->setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (calls, 1);
}

TEST (ComboCreator, TakesItsColoursFromTheDescription)
{
    UiContext context;

    struct Case
    {
        float opacity;
        float outlineAlpha;
    };

    // The two cases show the outline's alpha following the background opacity: 0.3 gives 0.6, and
    // 0.7 gives 1.0.
    for (const auto c : { Case { 0.3f, 0.6f }, Case { 0.7f, 1.0f } })
    {
        TestView view;
        // Theme names such as "PrimaryBackgroundColor" and "ButtontBorderRadius" stand where
        // colours and numbers would. The assertions below fix what they resolve to.
        auto* combo = buildCombo (view, R"({ "Type": "Combo", "Color": "#102030", "Background-Color": "PrimaryBackgroundColor",
                                             "Background-Opacity": )" +
                                            juce::String (c.opacity) + R"(, "Font-Color": "#FFFFFF",
                                             "Popup-Color": "#202020", "Border-Radius": "ButtontBorderRadius", "Font-Height": 18 })");
        ASSERT_NE (combo, nullptr);
        EXPECT_NEAR (combo->findColour (juce::ComboBox::backgroundColourId).getFloatAlpha(), c.opacity, 0.01);
        // withAlpha (1.0f) removes the case's opacity, so the base colour can be compared the same
        // way in both cases.
        EXPECT_EQ (combo->findColour (juce::ComboBox::backgroundColourId).withAlpha (1.0f).getARGB(), 0xFF1D1734u);
        EXPECT_NEAR (combo->findColour (juce::ComboBox::outlineColourId).getFloatAlpha(), c.outlineAlpha, 0.01);
        EXPECT_EQ (combo->findColour (juce::ComboBox::textColourId).getARGB(), 0xFFFFFFFFu);
        // The description's "Color" lands on the arrow button's colour id, not on the background.
        EXPECT_EQ (combo->findColour (juce::ComboBox::buttonColourId).getARGB(), 0xFF102030u);
        EXPECT_EQ (combo->cornerRadius, 25);
        EXPECT_FLOAT_EQ (combo->lookAndFeel.font.getHeight(), 18.0f);
        // The combo draws with its own lookAndFeel member, which is why the font and popup colours
        // are read from that member.
        EXPECT_EQ (&combo->getLookAndFeel(), &combo->lookAndFeel);
        // The popup's highlight is the Popup-Color brightened by 0.2.
        EXPECT_EQ (combo->lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(),
                   juce::Colour (0xFF202020).brighter (0.2f).getARGB());
    }
}

TEST (ContainerCreator, GroupsChildrenInsideAndNestedContainersInTheView)
{
    UiContext context;
    TestView view;
    QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (R"({ "Type": "Container", "Name": "Outer", "X": 10, "Y": 20, "Width": 200, "Height": 100,
        "Color": "#FFFFFF", "Background-Opacity": 0.1, "Outline-Color": "#FF0000", "Color-Opacity": 0.5, "Border-Radius": 12,
        "Group": "tabs", "Background-Fill-Top-Color": "#00FF00", "Background-Fill-Top-Opacity": 0.4, "Background-Fill-Top-Amount": 30,
        "Component": [
            { "Type": "Text", "Name": "Title", "X": 5, "Y": 5, "Width": 50, "Height": 10 },
            { "Type": "Container", "Name": "Inner", "X": 30, "Y": 40, "Width": 20, "Height": 20,
              "Component": [ { "Type": "Text", "Name": "InnerText" } ] }
        ] })"));

    auto* outer = dynamic_cast<ContainerComponent*> (view.FindComponentByName ("Outer"));
    auto* inner = dynamic_cast<ContainerComponent*> (view.FindComponentByName ("Inner"));
    ASSERT_NE (outer, nullptr);
    ASSERT_NE (inner, nullptr);

    // The component's name is its type, a dot, then the description's Name.
    EXPECT_EQ (outer->getName(), "Container.Outer");
    EXPECT_EQ (outer->getBounds(), juce::Rectangle<int> (10, 20, 200, 100));
    EXPECT_EQ (outer->groupName, "tabs");
    EXPECT_NEAR (outer->backgroundColour.getFloatAlpha(), 0.1f, 0.01f);
    EXPECT_NEAR (outer->outlineColour.getFloatAlpha(), 0.5f, 0.01f);
    EXPECT_FLOAT_EQ (outer->cornerRadius, 12.0f);
    // The Background-Fill-Top keys switch the header band on and set its colour, opacity and
    // height; Amount gives the 30 px height.
    EXPECT_TRUE (outer->showHeader);
    EXPECT_EQ (outer->headerColour.getARGB(), 0xFF00FF00u);
    EXPECT_FLOAT_EQ (outer->headerOpacity, 0.4f);
    EXPECT_EQ (outer->headerHeight, 30);

    // Non-container children go inside the outer container. The nested container goes on the view
    // at its own X and Y, not offset by the outer's 10, 20.
    EXPECT_EQ (view.FindComponentByName ("Title")->getParentComponent(), outer);
    EXPECT_EQ (inner->getParentComponent(), &view) << "a nested container belongs to the view";
    EXPECT_EQ (inner->getBounds(), juce::Rectangle<int> (30, 40, 20, 20)) << "in the view's coordinates";
    // Children of the nested container still go inside it.
    EXPECT_EQ (inner->findComponentByName ("InnerText")->getParentComponent(), inner);

    TestView another;
    // With "Name" listed before "Type", the name is not taken, which leaves "Container." with
    // nothing after the dot.
    QvRepo::componentManager->AddComponent (&another, nullptr, parseObject (R"({ "Name": "Late", "Type": "Container" })"));
    ASSERT_EQ (another.components.size(), 1u);
    EXPECT_EQ (another.components[0]->getName(), "Container.");
}

TEST (SpinnerCreator, StartsHiddenAndFollowsItsUIMessages)
{
    UiContext context;
    TestView view;
    view.setVisible (true);
    QvRepo::componentManager->AddComponent (&view, nullptr, parseObject (R"({ "Type": "LoadingSpinner", "Name": "Busy", "Visible": true, "X": 1, "Y": 2, "Width": 30,
                                         "Height": 30, "Color": "#FFFFFF", "Color-Opacity": 0.5, "onEvent": "login_start", "offEvent": "Login_End" })"));

    auto* spinner = dynamic_cast<LoadingSpinner*> (view.FindComponentByName ("Busy"));
    ASSERT_NE (spinner, nullptr);
    EXPECT_EQ (spinner->getName(), "LoadingSpinner.Busy");
    EXPECT_EQ (spinner->getBounds(), juce::Rectangle<int> (1, 2, 30, 30));
    EXPECT_NEAR (spinner->spinnerColour.getFloatAlpha(), 0.5f, 0.01f);
    EXPECT_FALSE (spinner->isVisible()) << "hidden after the build, whatever the description says";

    // Matching ignores case and looks only at the text before the first "~". So "login_end~now"
    // stops the spinner, and "unrelated~x" leaves it as it was.
    const std::pair<const char*, bool> steps[] = {
        { "LOGIN_START", true },
        { "unrelated~x", true },
        { "login_end~now", false },
        { "login_start~again", true },
        { "login_end", false },
    };

    for (const auto& [message, shown] : steps)
    {
        QvRepo::eventManager->SendUIMessage (message);
        // The state is read only after the message loop has been pumped, so whatever the message
        // queued has taken effect.
        TestSupport::pumpMessagesFor (20);
        EXPECT_EQ (spinner->isVisible(), shown) << message;
        // The timer runs exactly while the spinner is shown, so hiding it also stops the
        // animation.
        EXPECT_EQ (spinner->isTimerRunning(), shown) << message;
    }

    // Without a view the caller owns the spinner.
    std::unique_ptr<juce::Component> loose (ComponentManager::AddLoadingSpinner (QvRepo::componentManager.get(), nullptr, nullptr,
                                                                                 parseObject (R"({ "Type": "LoadingSpinner" })")));
    ASSERT_NE (loose, nullptr);
    EXPECT_EQ (loose->getParentComponent(), nullptr);
}

} // namespace widget_creator_tests
} // namespace
