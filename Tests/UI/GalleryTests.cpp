// The gallery: a development view that uses every component type and the main attribute
// forms, built from a resource folder the way a developer's configuration points the plug-in
// at one, and pictured as PNG files in <build>/test-output.

#include "Components/ContainerComponent.h"
#include "Components/DocumentWindowExt.h"
#include "Components/LoadingSpinner.h"
#include "Components/ShapeButtonExt.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/ViewManager.h"
#include "Support/HostDriver.h"
#include "Support/SubProcess.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"
#include "Support/UiContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace gallery_tests
{

namespace
{
const juce::File outputFolder (QUORVIA_TEST_OUTPUT_DIR);

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

/** The gallery's description, the plug-in's icons and fonts, as a resource folder. */
void fillResourceFolder (const juce::File& folder)
{
    juce::File (QUORVIA_TEST_FIXTURES_DIR).getChildFile ("Gallery").copyDirectoryTo (folder);
    juce::File (QUORVIA_TEST_SOURCE_DIR).getChildFile ("Source/Resources/Icons").copyDirectoryTo (folder.getChildFile ("Icons"));
    juce::File (QUORVIA_TEST_FONTS_DIR).copyDirectoryTo (folder.getChildFile ("Fonts"));
}
} // namespace

// Runs the gallery in a child process that has an X display, so that its window view gets a
// real window.
TEST (Gallery, BuildsEveryComponentTypeAndPicturesIt)
{
    if (! VirtualDisplay::isAvailable())
        GTEST_SKIP() << "needs Xvfb";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    SubProcess child ({ self, "--gtest_filter=GalleryOnDisplay.*", "--gtest_brief=1" }, { "DISPLAY=" + display.getName().toStdString() });
    const auto status = child.waitForExit (60000);

    for (const auto& line : child.getLines())
        std::cout << "  | " << line << std::endl;

    EXPECT_EQ (status, 0);
    EXPECT_TRUE (outputFolder.getChildFile ("gallery.png").existsAsFile());
    EXPECT_TRUE (outputFolder.getChildFile ("gallery-window.png").existsAsFile());
}

TEST (GalleryOnDisplay, Builds)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run by Gallery.BuildsEveryComponentTypeAndPicturesIt";

    TemporaryFolder resources;
    fillResourceFolder (resources.getFile());
    UiContext context (resources.getFile());
    MethodRepo::Intialize();
    QvRepo::isQvConnected = true;

    ViewManager manager (QvRepo::componentManager.get());
    manager.InitializeViews (nullptr);

    ViewComponent* gallery = nullptr;
    const ViewManager::ViewEntry* windowEntry = nullptr;

    for (const auto& entry : manager.getViews())
    {
        if (entry.type == 0)
            gallery = entry.view;
        else
            windowEntry = &entry;
    }

    ASSERT_NE (gallery, nullptr);
    ASSERT_NE (windowEntry, nullptr);
    ASSERT_NE (windowEntry->window, nullptr);

    // Every kind of component was built.
    for (const auto* type : { "Text", "Button", "Input", "Combo", "Container" })
        EXPECT_FALSE (gallery->FindComponentsByType (type).empty()) << type;

    EXPECT_EQ (gallery->svgs.size(), 2u);
    ASSERT_NE (gallery->FindComponentByName ("Working"), nullptr) << "the spinner inside the container";

    auto* login = dynamic_cast<ShapeButtonExt*> (gallery->FindComponentByName ("Login"));
    ASSERT_NE (login, nullptr);
    EXPECT_FALSE (login->isEnabled()) << "waits for its e-mail field";

    auto* styled = dynamic_cast<ContainerComponent*> (gallery->FindComponentByName ("Styled"));
    ASSERT_NE (styled, nullptr);
    EXPECT_EQ (styled->backgroundColour.getARGB(), juce::Colour (0xFF2DA6F4).withAlpha (0.25f).getARGB()) << "from the template";
    EXPECT_FLOAT_EQ (styled->cornerRadius, 8.0f);

    // Opened as the editor would open it; the spinner's message shows it.
    gallery->setVisible (true);
    gallery->Initialize();
    QvRepo::eventManager->SendUIMessage ("gallery_busy");
    TestSupport::pumpMessagesFor (50);
    EXPECT_TRUE (gallery->FindComponentByName ("Working")->isVisible());

    const auto picture = render (*gallery);
    EXPECT_EQ (picture.getPixelAt (5, 5).getARGB(), 0xFF1D1734u);
    EXPECT_EQ (picture.getPixelAt (28, 94).getARGB(), juce::Colour (0xFF8CA6FF).darker (0.2f).getARGB()) << "the filled button";
    EXPECT_TRUE (writePng (picture, outputFolder.getChildFile ("gallery.png")));

    // The container is anchored to the bottom edge. The only view class here is the main
    // view, which keeps its designed layout; the base class's layout applies the anchors.
    auto* panel = gallery->FindComponentByName ("Panel");
    ASSERT_NE (panel, nullptr);
    gallery->setSize (640, 560);
    EXPECT_EQ (panel->getHeight(), 150);
    gallery->ViewComponent::resized();
    EXPECT_EQ (panel->getHeight(), 190);

    // The window view: hidden until opened, resizable in height only.
    auto* window = windowEntry->window;
    EXPECT_FALSE (window->isVisible());
    window->setVisible (true);
    EXPECT_TRUE (windowEntry->view->isVisible()) << "the window shows its view";

    auto* limits = window->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 300);
    EXPECT_EQ (limits->getMaximumWidth(), 300);
    EXPECT_EQ (limits->getMinimumHeight(), 160 + window->getTitleBarHeight());
    EXPECT_EQ (limits->getMaximumHeight(), 2000);
    EXPECT_TRUE (writePng (render (*windowEntry->view), outputFolder.getChildFile ("gallery-window.png")));

    window->actionListenerCallback ("close~main");
    EXPECT_FALSE (window->isVisible());
    QvRepo::isQvConnected = false;
}

} // namespace gallery_tests
} // namespace
