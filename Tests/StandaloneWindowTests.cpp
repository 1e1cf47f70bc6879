#include "Support/FakeRelay.h"
#include "Support/FloatWav.h"
#include "Support/HostDriver.h"
#include "Support/SubProcess.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cmath>

/**
    quorvia with its window under Xvfb, linked to a relay that plays: the window's picture
    shows the link and the levels, and its record button records into the music folder.
*/
namespace
{
const juce::File picture = juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("standalone-window.png");
const juce::File xdotool ("/usr/bin/xdotool");

/** The environment of quorvia with its window. JUCE loads libX11 and its companions at run
    time and unloads them at exit, so what Xlib keeps for the process's life shows up as leaks
    in unknown modules that no suppression can name: the AddressSanitizer build checks the
    window's memory use but leaves the leak check to the headless runs of the same core. */
std::vector<std::string> windowEnvironment (const juce::String& display)
{
    std::vector<std::string> environment { "DISPLAY=" + display.toStdString() };
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    environment.push_back ("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
#endif
#endif
    return environment;
}

/** Half a second of a half-scale tone: about -6 dB. */
std::vector<float> tone()
{
    std::vector<float> samples;
    for (int i = 0; i < 24000; ++i)
        samples.push_back (0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));
    return samples;
}

bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 24)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

class StandaloneWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        if (! VirtualDisplay::isAvailable())
            GTEST_SKIP() << "needs Xvfb";

        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE (display->getName().isNotEmpty());

        picture.getParentDirectory().createDirectory();
        picture.deleteFile();

        // No --headless: with a display, quorvia opens its window.
        quorvia = std::make_unique<SubProcess> (std::vector<std::string> { TestSupport::getStandalone().toStdString(), "--audio-device", "Test", "--screenshot", picture.getFullPathName().toStdString() },
                                                windowEnvironment (display->getName()));
        ASSERT_TRUE (quorvia->waitForEvent ("ready", 20000).isObject()) << "quorvia came up with its window";

        ASSERT_TRUE (relay.mapRegion());
        ASSERT_TRUE (relay.connect());
        ASSERT_TRUE (relay.send ("relay_connected~1~48000~512"));
        ASSERT_TRUE (quorvia->waitForEvent ("relay", 5000).isObject());
        ASSERT_TRUE (relay.send ("play~1000.000000"));
        ASSERT_TRUE (quorvia->waitForEvent ("message", 5000, [] (const juce::var& e)
                                            { return e["text"].toString().startsWith ("play"); })
                         .isObject());
    }

    void TearDown() override
    {
        if (quorvia != nullptr)
        {
            quorvia->writeLine ("quit");
            EXPECT_EQ (quorvia->waitForExit (10000), 0);
        }
    }

    /** Clicks the window at a place of its content. */
    void click (int x, int y)
    {
        const std::vector<std::string> environment { "DISPLAY=" + display->getName().toStdString() };
        SubProcess search ({ xdotool.getFullPathName().toStdString(), "search", "--name", "^Quorvia$" }, environment);
        const auto window = search.waitForLine ([] (const std::string& line)
                                                { return ! line.empty(); },
                                                5000);
        ASSERT_FALSE (window.empty()) << "the window is on the display";

        SubProcess clicker ({ xdotool.getFullPathName().toStdString(), "mousemove", "--window", window, std::to_string (x), std::to_string (y), "click", "1" }, environment);
        ASSERT_EQ (clicker.waitForExit (5000), 0);
    }

    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<SubProcess> quorvia;
    FakeRelay relay;
};

TEST_F (StandaloneWindow, ShowsTheLinkAndTheLevelsOfAPlayingRelay)
{
    relay.write (tone(), tone());

    const auto shot = quorvia->waitForEvent ("screenshot", 10000);
    ASSERT_TRUE (shot.isObject()) << "the window pictured itself";

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getWidth(), (int) shot["width"]);

    struct Place
    {
        const char* what;
        int x, y;
        juce::Colour expected;
    };

    const juce::Colour background (0xFF1D1734), green (0xFF04C564), emptyMeter (0xFF0C0915);

    for (const auto& place : { Place { "the window's background", 5, 5, background },
                               Place { "the link indicator", 34, 78, green },
                               Place { "the left meter, lit", 120, 166, green },
                               Place { "the right meter, lit", 120, 190, green },
                               Place { "the left meter above -6 dB, dark", 410, 166, emptyMeter } })
        EXPECT_TRUE (isNear (image.getPixelAt (place.x, place.y), place.expected))
            << place.what << " at " << place.x << "," << place.y << " is " << image.getPixelAt (place.x, place.y).toDisplayString (false);
}

TEST_F (StandaloneWindow, TheRecordButtonRecordsTheRelayIntoTheMusicFolder)
{
    if (! xdotool.existsAsFile())
        GTEST_SKIP() << "needs xdotool to click";

    // The record button's middle, in the window's content.
    constexpr int buttonX = 331, buttonY = 234;

    // The picture comes from the window's own update that has seen the link, and with it the
    // button enabled: only then does a click count.
    relay.write (tone(), tone());
    ASSERT_TRUE (quorvia->waitForEvent ("screenshot", 10000).isObject());

    click (buttonX, buttonY);
    const auto started = quorvia->waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                { return e["action"] == "started"; });
    ASSERT_TRUE (started.isObject());

    const juce::File file (started["file"].toString());
    EXPECT_EQ (file.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    EXPECT_TRUE (file.getFileName().startsWith ("Quorvia ") && file.hasFileExtension ("wav")) << file.getFileName();

    const auto samples = tone();
    relay.write (samples, samples);

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (relay.getRegion().readPosition.load() != (int) samples.size() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    click (buttonX, buttonY);
    const auto finished = quorvia->waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                 { return e["action"] == "finished"; });
    ASSERT_TRUE (finished.isObject()) << "a log line names the finished file";
    EXPECT_EQ (finished["file"].toString(), file.getFullPathName());

    const auto recorded = FloatWav::read (file);
    ASSERT_TRUE (recorded.isValid);
    EXPECT_EQ (recorded.sampleRate, 48000.0);
    EXPECT_EQ (recorded.left, samples) << "the relayed samples, exactly";

    juce::StringArray expected { "record_start", "record_end" };
    EXPECT_EQ (relay.getReceived(), expected) << "the relay was asked to record and to stop";
}
TEST (StandaloneWindowSettings, TheDevicePickedLastTimePlaysUnlessTheCommandLineNamesOne)
{
    if (! VirtualDisplay::isAvailable())
        GTEST_SKIP() << "needs Xvfb";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty());

    // What the window's picker stores, in the settings folder of a user of our own.
    TemporaryFolder home;
    home.write (".config/Quorvia/quorvia.settings",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioDevice\" val=\"Test\"/>\n</PROPERTIES>\n");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* playsOn; // nullptr: no playback
    };

    for (const auto& c : { Case { {}, "Test" }, Case { { "--audio-device", "none" }, nullptr } })
    {
        auto environment = windowEnvironment (display.getName());
        environment.push_back ("HOME=" + home.getFile().getFullPathName().toStdString());
        environment.push_back ("XDG_CONFIG_HOME=" + home.getFile().getChildFile (".config").getFullPathName().toStdString());

        std::vector<std::string> arguments { TestSupport::getStandalone().toStdString() };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        SubProcess quorvia (arguments, environment);
        ASSERT_TRUE (quorvia.waitForEvent ("ready", 20000).isObject());

        // The device is opened before quorvia says it is ready.
        juce::String playedOn;
        for (const auto& line : quorvia.getLines())
            if (const auto event = juce::JSON::parse (juce::String (line)); event["event"] == "playback")
                playedOn = event["device"].toString();

        EXPECT_EQ (playedOn, juce::String (c.playsOn != nullptr ? c.playsOn : "")) << c.arguments.size() << " arguments";

        quorvia.writeLine ("quit");
        EXPECT_EQ (quorvia.waitForExit (10000), 0);
    }
}
} // namespace
