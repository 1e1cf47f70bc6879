/*
 * Runs quorvia as a child process with its window on an Xvfb display, using a FakeRelay that maps
 * the audio region and links over the pipe. The environment points HOME and XDG_CONFIG_HOME into a
 * temporary folder, so takes and settings land there. The fixture's SetUp starts the display, then
 * quorvia, then links and starts a playing relay; TearDown asks quorvia to quit. Its tests check
 * pixels in quorvia's screenshot and drive the record button with clicks, checking the takes
 * written to the music folder. The last tests start quorvia on their own, to check a recording
 * given up before any relay links and the device taken from the settings file.
 */
#include "Support/FakeRelay.h"
#include "Support/FloatWav.h"
#include "Support/HostDriver.h"
#include "Support/QuorviaWindow.h"
#include "Support/SubProcess.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <juce_graphics/juce_graphics.h>

#include <cmath>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace standalone_window_tests
{

/**
    quorvia with its window under Xvfb, linked to a relay that plays: the window's picture
    shows the link and the levels, and its record button records into the music folder, with
    the relay's link or, asked before there is one, once a relay links.
*/
namespace
{
// SetUp deletes this file before each start, so a picture found afterwards was made by that run.
const juce::File picture = juce::File (QUORVIA_TEST_OUTPUT_DIR).getChildFile ("standalone-window.png");

/** quorvia's window on the display, for a user whose home (and music folder) is home. */
std::vector<std::string> windowEnvironment (const juce::String& display, const TemporaryFolder& home)
{
    // HOME puts the music folder in the temporary folder. XDG_CONFIG_HOME puts the settings under
    // .config, where the settings test writes its file.
    auto environment = QuorviaWindow::environment (display);
    environment.push_back ("HOME=" + home.getFile().getFullPathName().toStdString());
    environment.push_back ("XDG_CONFIG_HOME=" + home.getFile().getChildFile (".config").getFullPathName().toStdString());
    return environment;
}

/** The files in the music folder of the user whose home is home. */
juce::Array<juce::File> musicFiles (const TemporaryFolder& home)
{
    // Not recursive: only direct children of Music, counting subfolders as well as files.
    return home.getFile().getChildFile ("Music").findChildFiles (juce::File::findFilesAndDirectories, false);
}

/** quorvia's answer to "status", among its lines from fromLine on. */
juce::var askStatus (SubProcess& quorvia)
{
    // The line count is taken before writing, so waitForEventFrom accepts only a status printed
    // after this request, not an earlier answer.
    const auto from = quorvia.getLines().size();
    quorvia.writeLine ("status");
    return quorvia.waitForEventFrom (from, "status", 5000);
}

/** Half a second of a half-scale tone: about -6 dB. */
std::vector<float> tone()
{
    std::vector<float> samples;
    // 24000 samples at 48000 Hz is half a second; a peak of 0.5 is 20·log10(0.5) ≈ -6.02 dB.
    for (int i = 0; i < 24000; ++i)
        samples.push_back (0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 48000.0));
    return samples;
}

// Compares red, green and blue separately and ignores alpha. For example, (10, 200, 100) against
// (4, 197, 100) differs by 6, 3 and 0, all within 24, so it counts as near.
bool isNear (juce::Colour actual, juce::Colour expected, int tolerance = 24)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

class StandaloneWindow : public testing::Test
{
protected:
    void SetUp() override
    {
        // When skipped here, quorvia stays null and TearDown sends nothing.
        if (! VirtualDisplay::isAvailable())
            GTEST_SKIP() << "needs Xvfb";

        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE (display->getName().isNotEmpty());

        picture.getParentDirectory().createDirectory();
        // Without this, a picture left by an earlier run could pass for this run's screenshot.
        picture.deleteFile();

        // No --headless: with a display, quorvia opens its window.
        quorvia = std::make_unique<SubProcess> (std::vector<std::string> { TestSupport::getStandalone().toStdString(), "--audio-device", "Test", "--screenshot", picture.getFullPathName().toStdString() },
                                                windowEnvironment (display->getName(), home));
        ASSERT_TRUE (quorvia->waitForEvent ("ready", 20000).isObject()) << "quorvia came up with its window";

        // The region is mapped before connecting and before the announcement, so audio written
        // later has somewhere to go.
        ASSERT_TRUE (relay.mapRegion());
        ASSERT_TRUE (relay.connect());
        // Announces a linked relay at 48000 Hz with 512-sample blocks, then waits for quorvia's
        // "relay" event.
        ASSERT_TRUE (relay.send ("relay_connected~1~48000~512"));
        ASSERT_TRUE (quorvia->waitForEvent ("relay", 5000).isObject());
        // A timestamped play command, which RelayState maps to the playing state. The wait ends on
        // quorvia's "message" event whose text starts with "play".
        ASSERT_TRUE (relay.send ("play~1000.000000"));
        ASSERT_TRUE (quorvia->waitForEvent ("message", 5000, [] (const juce::var& e)
                                            { return e["text"].toString().startsWith ("play"); })
                         .isObject());
    }

    void TearDown() override
    {
        // Null when SetUp skipped before starting quorvia.
        if (quorvia != nullptr)
        {
            quorvia->writeLine ("quit");
            EXPECT_EQ (quorvia->waitForExit (10000), 0);
        }
    }

    void clickRecordButton()
    {
        ASSERT_TRUE (QuorviaWindow::click (display->getName(), QuorviaWindow::recordButtonX, QuorviaWindow::recordButtonY));
    }

    // Declared first, so it is destroyed last, after the process that used it as HOME.
    TemporaryFolder home;
    std::unique_ptr<VirtualDisplay> display;
    std::unique_ptr<SubProcess> quorvia;
    FakeRelay relay;
};

TEST_F (StandaloneWindow, ShowsTheLinkAndTheLevelsOfAPlayingRelay)
{
    // The tone gives the meters a level to show before the screenshot is taken.
    relay.write (tone(), tone());

    const auto shot = quorvia->waitForEvent ("screenshot", 10000);
    ASSERT_TRUE (shot.isObject()) << "the window pictured itself";

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    // The loaded image's width must match the width the "screenshot" event reports, which ties the
    // file to that event.
    ASSERT_EQ (image.getWidth(), (int) shot["width"]);

    struct Place
    {
        const char* what;
        int x, y;
        juce::Colour expected;
    };

    // ARGB values: opaque background, lit green, and the colour of an unlit meter.
    const juce::Colour background (0xFF1D1734), green (0xFF04C564), emptyMeter (0xFF0C0915);

    // The meters are sampled at y 166 and 190. At x 410 the left meter should stay dark, because
    // the tone peaks at 0.5, about -6 dB.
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
    if (! QuorviaWindow::canClick())
        GTEST_SKIP() << "needs xdotool to click";

    // The picture comes from the window's own update that has seen the link.
    relay.write (tone(), tone());
    ASSERT_TRUE (quorvia->waitForEvent ("screenshot", 10000).isObject());

    clickRecordButton();
    // The predicate skips "recording" events with any other action.
    const auto started = quorvia->waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                { return e["action"] == "started"; });
    ASSERT_TRUE (started.isObject());

    const juce::File file (started["file"].toString());
    // The take's folder is HOME/Music, with HOME set by windowEnvironment.
    EXPECT_EQ (file.getParentDirectory(), home.getFile().getChildFile ("Music"));
    EXPECT_TRUE (file.getFileName().startsWith ("Quorvia ") && file.hasFileExtension ("wav")) << file.getFileName();

    const auto samples = tone();
    relay.write (samples, samples);

    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    // Waits until the reader has claimed all of the relayed samples, or 5 s pass, before the
    // second click stops the take.
    while (relay.getRegion().readPosition.load() != (int) samples.size() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);

    clickRecordButton();
    const auto finished = quorvia->waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                 { return e["action"] == "finished"; });
    ASSERT_TRUE (finished.isObject()) << "a log line names the finished file";
    EXPECT_EQ (finished["file"].toString(), file.getFullPathName());

    const auto recorded = FloatWav::read (file);
    ASSERT_TRUE (recorded.isValid);
    EXPECT_EQ (recorded.sampleRate, 48000.0);
    // The WAV's left channel must equal the written samples exactly; the right channel is not
    // compared.
    EXPECT_EQ (recorded.left, samples) << "the relayed samples, exactly";

    // Expects just these two commands, in this order.
    juce::StringArray expected { "record_start", "record_end" };
    EXPECT_EQ (relay.getReceived(), expected) << "the relay was asked to record and to stop";
}

// The two cases run in turn against one process and one FakeRelay. The second case first relinks
// after the goodbye of the first.
TEST_F (StandaloneWindow, ATakeEndsAndSaysSoWhenTheLinkDrops)
{
    if (! QuorviaWindow::canClick())
        GTEST_SKIP() << "needs xdotool to click";

    relay.write (tone(), tone());
    ASSERT_TRUE (quorvia->waitForEvent ("screenshot", 10000).isObject());

    struct Case
    {
        const char* how;
        bool saysGoodbye;
    };

    // The relay's link ends its recording: the take ends with it, however the link went.
    for (const auto& c : { Case { "the relay says goodbye", true }, Case { "the relay goes without a word, as when its host dies", false } })
    {
        SCOPED_TRACE (c.how);
        // Later waits search only from this line on, so events of the first case cannot satisfy
        // the second.
        const auto from = quorvia->getLines().size();

        if (! c.saysGoodbye)
        {
            // The relay of the first row left; a new one links to the pipe made after it.
            relay.disconnectSilently();
            // Connects to the pipe quorvia recreated after the goodbye, which the first case
            // waited for.
            ASSERT_TRUE (relay.connect());
            ASSERT_TRUE (relay.send ("relay_connected~1~48000~512"));
            ASSERT_TRUE (quorvia->waitForEventFrom (from, "relay", 5000, [] (const juce::var& e)
                                                    { return (bool) e["connected"]; })
                             .isObject());
            juce::Thread::sleep (100); // the window shows the take of the first row ended
        }

        clickRecordButton();
        const auto started = quorvia->waitForEventFrom (from, "recording", 5000, [] (const juce::var& e)
                                                        { return e["action"] == "started"; });
        ASSERT_TRUE (started.isObject());

        const auto samples = tone();
        relay.write (samples, samples);

        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (relay.getRegion().readPosition.load() != (int) samples.size() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (5);

        // The link drops one of two ways: an explicit relay_connected~0 or a disconnect without a
        // message.
        if (c.saysGoodbye)
            ASSERT_TRUE (relay.send ("relay_connected~0"));
        else
            relay.disconnectSilently();

        const auto finished = quorvia->waitForEventFrom (from, "recording", 5000, [] (const juce::var& e)
                                                         { return e["action"] == "finished"; });
        ASSERT_TRUE (finished.isObject()) << "quorvia says the take ended";
        // Both ways of dropping give the same reason.
        EXPECT_EQ (finished["reason"].toString(), "the link to the relay dropped");
        EXPECT_EQ (finished["file"].toString(), started["file"].toString());
        // After the drop, status reports no recording.
        EXPECT_EQ (askStatus (*quorvia)["recording"].toString(), "idle");

        const auto recorded = FloatWav::read (juce::File (started["file"].toString()));
        ASSERT_TRUE (recorded.isValid);
        EXPECT_EQ (recorded.left, samples) << "what was relayed until then, exactly";

        // Only after a goodbye does the test wait for the pipe to be recreated.
        if (c.saysGoodbye)
        {
            ASSERT_TRUE (quorvia->waitForEventFrom (from, "pipe", 5000, [] (const juce::var& e)
                                                    { return e["action"] == "recreated"; })
                             .isObject());
        }
    }

    // One record_start per case; a take ended by a dropped link sends no record_end.
    EXPECT_EQ (relay.getReceived().size(), 2) << "record_start twice, and never a record_end: the relay had gone";
}

// The display is shared, but each case gets a new home folder and a new quorvia, so no case leaves
// a file or settings for the next.
TEST (StandaloneWindowRecording, ARecordingGivenUpBeforeAnyRelayLinksNeverStartsLeavesNoFileAndIsNotSentLater)
{
    if (! VirtualDisplay::isAvailable() || ! QuorviaWindow::canClick())
        GTEST_SKIP() << "needs Xvfb and xdotool";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty());

    enum class Step
    {
        button,
        recordStart,
        recordEnd,
        quit
    };

    struct Case
    {
        const char* what;
        Step ask, giveUp;
        const char* reason;
    };

    // Each case pairs a way to ask for a recording with a way to give it up, and the reason
    // expected in "notStarted".
    const Case cases[] = {
        { "the record button, then the button again", Step::button, Step::button, "ended before a relay linked" },
        { "record start, then record end on the console", Step::recordStart, Step::recordEnd, "ended before a relay linked" },
        { "the record button, then quit", Step::button, Step::quit, "quorvia quit before a relay linked" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TemporaryFolder home;
        SubProcess quorvia ({ TestSupport::getStandalone().toStdString(), "--audio-device", "none" }, windowEnvironment (display.getName(), home));
        ASSERT_TRUE (quorvia.waitForEvent ("ready", 20000).isObject());

        // Returns the click's or writeLine's success. The final false covers a Step value outside
        // the switch.
        const auto take = [&] (Step step)
        {
            switch (step)
            {
                case Step::button:
                    return QuorviaWindow::click (display.getName(), QuorviaWindow::recordButtonX, QuorviaWindow::recordButtonY);
                case Step::recordStart:
                    return quorvia.writeLine ("record start");
                case Step::recordEnd:
                    return quorvia.writeLine ("record end");
                case Step::quit:
                    return quorvia.writeLine ("quit");
            }
            return false;
        };

        ASSERT_TRUE (take (c.ask));
        const auto pending = quorvia.waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                   { return e["action"] == "pending"; });
        ASSERT_TRUE (pending.isObject()) << "quorvia says the recording waits for a relay";
        // Before any relay links, status reports the request as "pending".
        EXPECT_EQ (askStatus (quorvia)["recording"].toString(), "pending");

        ASSERT_TRUE (take (c.giveUp));
        const auto notStarted = quorvia.waitForEvent ("recording", 5000, [] (const juce::var& e)
                                                      { return e["action"] == "notStarted"; });
        ASSERT_TRUE (notStarted.isObject()) << "quorvia says the recording did not start";
        EXPECT_EQ (notStarted["reason"].toString(), juce::String (c.reason));

        // In the quit case the process is already asked to quit, so no relay is linked;
        // waitForExit still runs for every case.
        if (c.giveUp != Step::quit)
        {
            // A relay that links afterwards is not asked to record.
            FakeRelay relay;
            ASSERT_TRUE (relay.mapRegion());
            ASSERT_TRUE (relay.connect());
            ASSERT_TRUE (relay.send ("relay_connected~1~48000~512"));
            ASSERT_TRUE (quorvia.waitForEvent ("relay", 5000).isObject());
            // The relay has linked, but the given-up request does not come back.
            EXPECT_EQ (askStatus (quorvia)["recording"].toString(), "idle");
            juce::Thread::sleep (300); // three of quorvia's checks of the link
            EXPECT_TRUE (relay.getReceived().isEmpty()) << relay.getReceived().joinIntoString (" ");
            quorvia.writeLine ("quit");
        }

        EXPECT_EQ (quorvia.waitForExit (10000), 0);

        // No case may log a take that started or finished, or any "sent" event.
        for (const auto& line : quorvia.getLines())
        {
            const auto event = juce::JSON::parse (juce::String (line));
            EXPECT_FALSE (event["event"] == "recording" && (event["action"] == "started" || event["action"] == "finished")) << line;
            EXPECT_FALSE (event["event"] == "sent") << line;
        }

        // Neither a take nor a folder may be left in Music; the first entry is printed when one
        // is.
        EXPECT_TRUE (musicFiles (home).isEmpty()) << musicFiles (home)[0].getFullPathName();
    }
}
// The settings file names "Test". With no arguments quorvia is expected to play on it; with
// --audio-device none no playback event is expected.
TEST (StandaloneWindowSettings, TheDevicePickedLastTimePlaysUnlessTheCommandLineNamesOne)
{
    if (! VirtualDisplay::isAvailable())
        GTEST_SKIP() << "needs Xvfb";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty());

    // What the window's picker stores, in the settings folder of a user of our own.
    TemporaryFolder home;
    // Written before quorvia starts, so it is there when quorvia reads its settings.
    home.write (".config/Quorvia/quorvia.settings",
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"audioDevice\" val=\"Test\"/>\n</PROPERTIES>\n");

    struct Case
    {
        std::vector<std::string> arguments;
        const char* playsOn; // nullptr: no playback
    };

    for (const auto& c : { Case { {}, "Test" }, Case { { "--audio-device", "none" }, nullptr } })
    {
        const auto environment = windowEnvironment (display.getName(), home);

        std::vector<std::string> arguments { TestSupport::getStandalone().toStdString() };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        SubProcess quorvia (arguments, environment);
        ASSERT_TRUE (quorvia.waitForEvent ("ready", 20000).isObject());

        // The device is opened before quorvia says it is ready.
        juce::String playedOn;
        // If more than one playback event appears, the last one decides playedOn.
        for (const auto& line : quorvia.getLines())
            if (const auto event = juce::JSON::parse (juce::String (line)); event["event"] == "playback")
                playedOn = event["device"].toString();

        // Where no playback is expected, playedOn must stay empty.
        EXPECT_EQ (playedOn, juce::String (c.playsOn != nullptr ? c.playsOn : "")) << c.arguments.size() << " arguments";

        quorvia.writeLine ("quit");
        EXPECT_EQ (quorvia.waitForExit (10000), 0);
    }
}
} // namespace

} // namespace standalone_window_tests
} // namespace
