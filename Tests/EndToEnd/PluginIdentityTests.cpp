#include "Support/HostDriver.h"
#include "Support/SubProcess.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace plugin_identity_tests
{

namespace
{
class PluginIdentity : public testing::Test
{
protected:
    void SetUp() override
    {
        if (TestSupport::getRelayHost().isEmpty())
            GTEST_SKIP() << "this build has no test host";
    }
};

juce::var hostInfo()
{
    SubProcess host ({ TestSupport::getRelayHost().toStdString(), "info", TestSupport::getBundle().getFullPathName().toStdString() },
                     TestSupport::getRelayHostEnvironment());
    const auto line = host.waitForLine ([] (const std::string& l)
                                        { return ! l.empty() && l.front() == '{'; },
                                        30000);
    host.waitForExit (30000);
    return juce::JSON::parse (juce::String (line));
}
} // namespace

TEST_F (PluginIdentity, TheBundleShowsItsIdentityAndStereoBusesToAVst3Host)
{
    const auto info = hostInfo();
    ASSERT_TRUE (info["ok"]) << juce::JSON::toString (info);

    const std::pair<const char*, juce::var> expected[] = {
        { "name", "Quorvia" },
        { "manufacturerName", "Quorvia" },
        { "version", "3.0.1" },
        { "category", "Fx|Generator" },
        { "subCategories", "Fx|Generator" },
        { "classCategory", "Audio Module Class" },
        { "sdkVersion", "VST 3.7.2" },
        { "classFlags", 0 },
        // Class IDs derive from the manufacturer code "Manu" and the plug-in code "Fayx".
        { "cid", "ABCDEF019182FAEB4D616E7546617978" },
        { "acceptsMidi", true },
        { "producesMidi", false },
        { "isMidiEffect", false },
        { "isInstrument", false },
        { "hasEditor", true },
        { "numInputChannels", 2 },
        { "numOutputChannels", 2 },
        { "numParameters", 1 }, // only the bypass switch every VST3 wrapper of JUCE adds
        // The relay never ends on its own: hosts must see VST3's infinite tail, not "no tail".
        { "vst3TailSamples", (juce::int64) 0xffffffff },
        { "tailLengthSeconds", "inf" },
        // Hosts and Steinberg's validator list the one factory preset by this name.
        { "vst3ProgramLists", 1 },
        { "vst3ProgramsInFirstList", 1 },
        { "vst3FirstProgramName", "Default" },
    };

    for (const auto& [key, value] : expected)
        EXPECT_EQ (info[key], value) << key;

    EXPECT_TRUE (info["layouts"]["stereoInStereoOut"]);
    EXPECT_FALSE (info["layouts"]["monoInMonoOut"]);
    EXPECT_FALSE (info["layouts"]["monoInStereoOut"]);
    EXPECT_FALSE (info["layouts"]["surround51InOut"]);

    for (const auto* buses : { "inputBuses", "outputBuses" })
    {
        ASSERT_EQ (info[buses].size(), 1) << buses;
        EXPECT_EQ (info[buses][0]["name"], juce::var (juce::String (buses) == "inputBuses" ? "Input" : "Output"));
        EXPECT_EQ (info[buses][0]["numChannels"], juce::var (2));
    }

    const auto& factory = info["factory"];
    EXPECT_EQ (factory["vendor"], juce::var ("Quorvia"));
    EXPECT_EQ (factory["flags"], juce::var (16)) << "Unicode strings";
    ASSERT_EQ (factory["classes"].size(), 2);
    EXPECT_EQ (factory["classes"][1]["category"], juce::var ("Component Controller Class"));
    EXPECT_EQ (factory["classes"][1]["subCategories"], juce::var ("Fx|Generator"));
}

TEST_F (PluginIdentity, AHostedEditorLinksTheInstanceToTheStandalone)
{
    if (! VirtualDisplay::isAvailable())
        GTEST_SKIP() << "Xvfb is not installed";

    VirtualDisplay display;
    ASSERT_TRUE (display.getName().isNotEmpty()) << "Xvfb did not start";

    SubProcess standalone ({ TestSupport::getStandalone().toStdString(), "--headless", "--relay", "on" });
    ASSERT_TRUE (standalone.waitForEvent ("ready", 10000).isObject());

    HostDriver host (display.getName(), 48000.0, 128, { "QUORVIA_STANDALONE_PATH=/nonexistent/quorvia" });

    ASSERT_TRUE (host.run ("create")["ok"]);
    ASSERT_TRUE (host.run ("editor open 0")["ok"]);

    EXPECT_TRUE (standalone.waitForEvent ("message", 8000, [] (const juce::var& e)
                                          { return e["text"].toString() == "relay_connected~1~48000~128"; })
                     .isObject());

    // Hosts close and reopen editors freely; the link stays up and is not made twice.
    ASSERT_TRUE (host.run ("editor close 0")["ok"]);
    ASSERT_TRUE (host.run ("editor open 0")["ok"]);
    ASSERT_TRUE (host.run ("sleep 500")["ok"]);

    const auto destroyed = host.run ("destroy 0");
    ASSERT_TRUE (destroyed["ok"]);
    EXPECT_LT ((double) destroyed["ms"], 500.0);

    EXPECT_TRUE (standalone.waitForEvent ("message", 5000, [] (const juce::var& e)
                                          { return e["text"].toString() == "relay_connected~0"; })
                     .isObject());

    int announcements = 0;
    for (const auto& line : standalone.getLines())
        announcements += juce::String (line).contains ("relay_connected~1~") ? 1 : 0;
    EXPECT_EQ (announcements, 1);

    EXPECT_EQ (host.quit(), 0);
    standalone.writeLine ("quit");
    EXPECT_EQ (standalone.waitForExit (5000), 0);
}

TEST (PluginSymbols, EachBuildExportsOnlyTheEntryPointsItsHostsLookUp)
{
    // A host may load the VST3 and the LV2 build into one process: neither may export code of its
    // own (the platform layer, a singleton, the embedded resources) that the other could bind to.
    // The one function of ours is a plain C query that touches no shared state.
    struct Build
    {
        const char* format;
        juce::File bundle;
        juce::StringArray entryPoints;
    };

    const Build builds[] = {
        { "VST3", TestSupport::getBundle(), { "GetPluginFactory", "ModuleEntry", "ModuleExit", "QuorviaStandalonePath" } },
        { "LV2", TestSupport::getLv2Bundle(), { "lv2_descriptor", "lv2ui_descriptor", "QuorviaStandalonePath" } },
    };

    for (const auto& build : builds)
    {
        SCOPED_TRACE (build.format);

        if (build.bundle == juce::File())
            continue; // this build makes no bundle of the format

        const auto libraries = build.bundle.findChildFiles (juce::File::findFiles, true, "*.so");
        ASSERT_EQ (libraries.size(), 1);

        SubProcess nm ({ "nm", "-D", "--defined-only", libraries[0].getFullPathName().toStdString() });
        ASSERT_EQ (nm.waitForExit (30000), 0);

        juce::StringArray exported;
        for (const auto& line : nm.getLines())
            if (const auto words = juce::StringArray::fromTokens (juce::String (line), " ", ""); words.size() == 3)
                exported.add (words[2]);

        exported.sort (false);
        auto expected = build.entryPoints;
        expected.sort (false);
        EXPECT_EQ (exported, expected) << exported.joinIntoString (" ");
    }
}

} // namespace plugin_identity_tests
} // namespace
