/*
 * Tests the shared context QvRepo and the editor's main view. QvRepo holds static managers, which
 * Initialize builds and Cleanup releases. It also provides a version comparison, a start-up
 * description parser that posts messages to UI listeners, and the isQvConnected flag. The main
 * view reads that flag whenever it receives a "qv_connected~" message. The tests cover
 * settings-folder cleanup, the version rules, the message sent for each description, the link
 * label and indicator colour both at opening and live, and that reopening the editor keeps a
 * single live view.
 */
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Audio/QuorviaRelayAudioProcessorEditor.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Downloads/DownloadManager.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/ViewManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Platform/PlatformFolders.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"
#include "Support/UiContext.h"
#include "Views/MainView.h"

#include <gtest/gtest.h>

#include <cstdlib>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace context_tests
{

namespace
{
class ContextTest : public testing::Test
{
protected:
    // Processors built in these tests must not find a real standalone program.
    void SetUp() override { setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1); }

    /** The main view the editor shows, if any. */
    static MainView* mainViewOf (juce::Component& editor)
    {
        for (auto* child : editor.getChildren())
            if (auto* view = dynamic_cast<MainView*> (child))
                return view;

        return nullptr;
    }

    static juce::String statusText (MainView& view)
    {
        // "(none)" makes a missing label show up in the failure output instead of crashing the
        // test.
        auto* label = dynamic_cast<juce::Label*> (view.FindComponentByName ("ConnectionStatus"));
        return label != nullptr ? label->getText() : juce::String ("(none)");
    }

    static juce::uint32 indicatorColour (MainView& view)
    {
        auto* record = view.findSVGByName ("CheckCircle");
        return record != nullptr ? record->colour.getARGB() : 0u;
    }
};

struct RecordingListener : public juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { received.add (message); }
    juce::StringArray received;
};
} // namespace

TEST_F (ContextTest, InitializeBuildsEveryManagerInOrderAndPreparesTheSettingsFile)
{
    // The three seeded files show which ones Initialize removes: a "_temp.settings" file, a plain
    // ".settings" file and a "_temp.txt" file.
    const auto folder = PlatformFolders::getSettingsFolder();
    folder.createDirectory();
    folder.getChildFile ("a_temp.settings").replaceWithText ("x");
    folder.getChildFile ("b.settings").replaceWithText ("x");
    folder.getChildFile ("c_temp.txt").replaceWithText ("x");

    QvRepo::Initialize (nullptr);

    EXPECT_NE (QvRepo::componentManager, nullptr);
    EXPECT_NE (QvRepo::styleManager, nullptr);
    EXPECT_NE (QvRepo::viewManager, nullptr);
    EXPECT_NE (QvRepo::eventManager, nullptr);
    EXPECT_NE (QvRepo::settingsManager, nullptr);
    EXPECT_NE (QvRepo::downloadManager, nullptr);
    EXPECT_TRUE (MethodRepo::FindMethod ("ViewClose"));
    EXPECT_EQ (QvRepo::componentManager->getNumIcons(), 40u);
    ASSERT_NE (QvRepo::viewManager->GetView ("Main"), nullptr);

    EXPECT_FALSE (folder.getChildFile ("a_temp.settings").exists());
    EXPECT_TRUE (folder.getChildFile ("b.settings").exists());
    EXPECT_TRUE (folder.getChildFile ("c_temp.txt").exists()) << "only settings files are cleaned up";

    const auto settings = folder.getChildFile ("QuorviaRelay.settings");
    ASSERT_TRUE (settings.existsAsFile());
    // The settings file written by Initialize must read back with the key "test" set to "TEST".
    juce::PropertiesFile reread (settings, {});
    EXPECT_EQ (reread.getValue ("test"), "TEST");

    QvRepo::Cleanup();
    EXPECT_EQ (QvRepo::componentManager, nullptr);
    EXPECT_EQ (QvRepo::viewManager, nullptr);
    EXPECT_EQ (QvRepo::eventManager, nullptr);
    QvRepo::Cleanup(); // a second call finds nothing to do
}

TEST_F (ContextTest, ComparesVersionsPartByPartFromTheLeft)
{
    struct Case
    {
        const char* a;
        const char* b;
        bool higher;
    };

    const Case cases[] = {
        { "3.0.2", "3.0.1", true },
        { "3.0.1", "3.0.1", false },
        { "2.5", "3.0.1", false },
        { "3.0.1.1", "3.0.1", true },
        { "3.0", "3.0.1", false },
        { "", "3.0.1", false },
        { "10.0.0", "9.9.9", true },
        { "9.9.9", "10.0.0", false },
        { "1.0.5", "2.0.0", false },
        { "3.1", "3.0.9", true },
        { "3.0.1", "", true },
        { "3..1", "3.0.0", true },
        { "4.beta", "3.9", true },
        { "3.0.1", "3.0.1.0", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (QvRepo::isVersionHigher (c.a, c.b), c.higher) << c.a << " vs " << c.b;
}

TEST_F (ContextTest, AStartUpDescriptionTellsTheUIWhetherANewerStandaloneExists)
{
    UiContext context;
    RecordingListener listener;
    QvRepo::eventManager->AddUIListener (&listener);
    TemporaryFolder folder;

    struct Case
    {
        const char* text;
        const char* message; // null: nothing sent
    };

    // A description naming 3.1.0 asks for a download; 3.0.1 or no version key gives
    // post_initialize; a non-object or invalid JSON sends nothing.
    const Case cases[] = {
        { R"({ "standalone-version": "3.1.0" })", "download_new_standalone" },
        { R"({ "standalone-version": "3.0.1" })", "post_initialize" },
        { R"({ "other": 1 })", "post_initialize" },
        { "[1, 2]", nullptr },
        { "not json", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        listener.received.clear();
        QvRepo::ParseStartupConfig (folder.write ("startup.json", c.text));
        // Messages reach listeners asynchronously, so the loop is pumped before checking.
        TestSupport::pumpMessagesFor (20);
        EXPECT_EQ (listener.received, c.message != nullptr ? juce::StringArray (c.message) : juce::StringArray());
    }

    // A missing file has no expectation; the call just has to return.
    QvRepo::ParseStartupConfig (folder.getFile().getChildFile ("missing.json"));
}

TEST_F (ContextTest, TheMainViewShowsTheLinkStateAndFollowsItLive)
{
    QuorviaRelayAudioProcessor processor;

    for (const bool linked : { true, false })
    {
        SCOPED_TRACE (linked ? "linked before the editor opens" : "not linked");
        QvRepo::isQvConnected = linked;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 375, 300));

        auto* view = mainViewOf (*editor);
        ASSERT_NE (view, nullptr);
        EXPECT_EQ (statusText (*view), linked ? "Connected" : "Disconnected");
        EXPECT_EQ (indicatorColour (*view), linked ? MainView::connectedColour : MainView::disconnectedColour);

        const auto picture = render (*editor);
        // The indicator pixel must match the colour set on the SVG record, and the corner pixel
        // gives the background.
        const auto indicator = picture.getPixelAt (112, 144); // top of the disc, above the tick
        EXPECT_EQ (indicator.getARGB(), linked ? MainView::connectedColour : MainView::disconnectedColour);
        EXPECT_EQ (picture.getPixelAt (8, 8).getARGB(), 0xFF1D1734u);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* view = mainViewOf (*editor);
    ASSERT_NE (view, nullptr);
    // This label shares the "ConnectionStatus" name, which the last check below relies on.
    auto* explanation = dynamic_cast<juce::Label*> (view->components[1].get());
    ASSERT_NE (explanation, nullptr);
    const auto explanationText = explanation->getText();

    struct Step
    {
        bool linked;
        const char* message;
        const char* shown;
    };

    // The label follows QvRepo::isQvConnected whenever a message starts with "qv_connected~", in
    // any letter case. "QV_CONNECTED~0" turns the previous "Disconnected" into "Connected" because
    // the flag is true. A message without "~", or with another name, changes nothing.
    const Step steps[] = {
        { true, "qv_connected~1", "Connected" },
        { false, "qv_connected~0", "Disconnected" },
        { true, "QV_CONNECTED~0", "Connected" }, // the state comes from the context, not the argument
        { false, "qv_connected", "Connected" },  // no "~": ignored
        { false, "something_else~0", "Connected" },
        { false, "qv_connected~", "Disconnected" },
    };

    for (const auto& step : steps)
    {
        const auto before = statusText (*view);
        QvRepo::isQvConnected = step.linked;
        QvRepo::eventManager->SendUIMessage (step.message);
        // SendUIMessage only queues the message, so the label cannot change until the loop is
        // pumped.
        EXPECT_EQ (statusText (*view), before) << "nothing changes before delivery";
        TestSupport::pumpMessagesFor (20);
        EXPECT_EQ (statusText (*view), step.shown) << step.message;
    }

    EXPECT_EQ (explanation->getText(), explanationText) << "the explanatory text shares the name but never changes";
    QvRepo::isQvConnected = false;
}

TEST_F (ContextTest, OpeningTheEditorAgainAndAgainKeepsOneSetOfViews)
{
    QuorviaRelayAudioProcessor processor;
    QvRepo::isQvConnected = true;

    for (int i = 0; i < 100; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (mainViewOf (*editor), nullptr);
        // Each editor is destroyed at the end of its pass, so any view left over would push the
        // count above 1.
        EXPECT_EQ (ViewComponent::getNumLiveViews(), 1) << "opening " << i;
    }

    // With no editor open, the context keeps no editor pointer.
    EXPECT_EQ (QvRepo::editor, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    auto* view = mainViewOf (*editor);
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (ViewComponent::getNumLiveViews(), 1);
    EXPECT_EQ (statusText (*view), "Connected");

    // Exactly one main view hears the link go down.
    QvRepo::isQvConnected = false;
    QvRepo::eventManager->SendUIMessage ("qv_connected~0");
    TestSupport::pumpMessagesFor (20);
    EXPECT_EQ (statusText (*view), "Disconnected");
    EXPECT_EQ (ViewComponent::getNumLiveViews(), 1);
}

} // namespace context_tests
} // namespace
