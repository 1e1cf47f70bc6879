/*
 * Tests DownloadManager against a Python http.server started as a child process on 127.0.0.1. It
 * covers real downloads, the failure callback for HTTP errors, unreachable hosts and bad URLs,
 * object addresses built from a bucket and key, and the progress fraction. LocalHttpServer writes
 * the served files and learns the port from the server's startup line. Outcome records the
 * callbacks of one request, and each test pumps the message loop until the callbacks have fired
 * and the manager holds no task. The fixture clears the ConfigReader singleton around each test
 * and unsets the proxy variables, so requests go straight to the local server.
 */
#include "Logic/Config/ConfigReader.h"
#include "Logic/Downloads/DownloadManager.h"
#include "Support/SubProcess.h"
#include "Support/TemporaryFolder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace download_manager_tests
{

namespace
{
/** Python's http.server on 127.0.0.1, serving a folder of its own. */
class LocalHttpServer
{
public:
    LocalHttpServer()
    {
        // The served folder holds hello.txt for the small download and big.bin, written below.
        files.write ("hello.txt", "hello from the test server\n");

        // 300000 bytes of (i * 7) truncated to char, so the content varies. The first test checks
        // this size and that the last progress value lies in (0, 1].
        juce::MemoryBlock big (300000);
        for (size_t i = 0; i < big.getSize(); ++i)
            big[i] = (char) (i * 7);
        files.getFile().getChildFile ("big.bin").replaceWithData (big.getData(), big.getSize());

        // Port 0 lets the system pick a free port. -u keeps Python's output unbuffered, so the
        // "Serving HTTP" line reaches the pipe at once.
        server = std::make_unique<SubProcess> (std::vector<std::string> {
            "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", files.getFile().getFullPathName().toStdString() });

        // Waits up to 10000 ms for the startup banner. If the port pattern is not found in the
        // returned line, port stays 0, which every test checks with ASSERT_GT before using the
        // server.
        const auto line = server->waitForLine ([] (const std::string& l)
                                               { return l.find ("Serving HTTP") != std::string::npos; },
                                               10000);
        std::smatch match;

        if (std::regex_search (line, match, std::regex ("port ([0-9]+)")))
            port = std::stoi (match[1]);
    }

    juce::String address (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + "/" + path; }

    TemporaryFolder files;
    std::unique_ptr<SubProcess> server;
    int port = 0;
};

// Collects what one request's callbacks report: how often each fired and the file it was given.
// The callbacks capture this, so an Outcome must outlive its request's callbacks.
struct Outcome
{
    std::atomic<int> successes { 0 };
    std::atomic<int> failures { 0 };
    juce::File file;

    // The counters are atomic, so the test thread can poll them through done() while callbacks
    // run.
    DownloadManager::DownloadRequest makeRequest (const juce::String& url, const juce::File& folder)
    {
        DownloadManager::DownloadRequest request;
        request.url = url;
        request.targetFolder = folder.getFullPathName();
        request.onSuccess = [this] (juce::File f)
        { file = f; ++successes; };
        request.onFailure = [this] (juce::File f)
        { file = f; ++failures; };
        return request;
    }

    // True as soon as either callback has fired at least once.
    bool done() const { return successes + failures > 0; }
};

class DownloadManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Drops any configuration a previous test parsed, such as OBJECT_STORAGE_HOST, so each
        // test starts from the default host.
        ConfigReader::deleteInstance();

        for (const auto* proxy : { "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
            unsetenv (proxy);
    }

    void TearDown() override { ConfigReader::deleteInstance(); }

    TemporaryFolder downloads;
};
} // namespace

TEST_F (DownloadManagerTest, DownloadsIntoTheTargetFileAndReleasesTheTask)
{
    LocalHttpServer server;
    ASSERT_GT (server.port, 0) << "python3 -m http.server did not start";

    DownloadManager manager;
    Outcome small, big;
    manager.RequestDownloadURL (small.makeRequest (server.address ("hello.txt"), downloads.getFile()));
    manager.RequestDownloadURL (big.makeRequest (server.address ("big.bin"), downloads.getFile()));

    // Waiting for getNumTasks() == 0 as well as both callbacks checks that finished tasks are
    // released, not just reported.
    ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return small.done() && big.done() && manager.getNumTasks() == 0; },
                                                 10000));
    EXPECT_EQ (small.successes, 1);
    EXPECT_EQ (small.failures, 0);
    // The file is named after the URL's last path segment, inside the target folder.
    EXPECT_EQ (small.file, downloads.getFile().getChildFile ("hello.txt"));
    EXPECT_EQ (small.file.loadFileAsString(), "hello from the test server\n");

    EXPECT_EQ (big.successes, 1);
    EXPECT_EQ (big.file.getSize(), 300000);
    EXPECT_GT (manager.getLastProgress(), 0.0);
    EXPECT_LE (manager.getLastProgress(), 1.0);
}

TEST_F (DownloadManagerTest, ErrorsAndUnreachableServersCallOnFailure)
{
    LocalHttpServer server;
    ASSERT_GT (server.port, 0);

    struct Case
    {
        juce::String url;
        const char* why;
    };

    // One case each for an HTTP error, a port with nothing listening, a scheme other than http,
    // and text that is not a URL. Each must end in exactly one onFailure call.
    const Case cases[] = {
        { server.address ("missing.txt"), "404" },
        { "http://127.0.0.1:9/nothing-listens", "connection refused" },
        { "ftp://127.0.0.1/file", "not http" },
        { "not a url", "malformed" },
    };

    DownloadManager manager;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // A fresh Outcome for each case, while the same manager carries over, so leftover tasks
        // from one case would show in the next wait.
        Outcome outcome;
        manager.RequestDownloadURL (outcome.makeRequest (c.url, downloads.getFile()));
        ASSERT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                     { return outcome.done() && manager.getNumTasks() == 0; },
                                                     10000));
        EXPECT_EQ (outcome.successes, 0);
        EXPECT_EQ (outcome.failures, 1);
    }
}

TEST_F (DownloadManagerTest, ComposesObjectAddressesOnTheConfiguredHost)
{
    DownloadManager manager;

    struct Case
    {
        const char* bucket;
        const char* key;
        const char* expected; // empty: refused
    };

    // An empty expected string means refused. Lowercase names with dots and hyphens pass. A slash,
    // query or fragment character, uppercase, a two-character name, a leading hyphen or an empty
    // name are each refused.
    const Case cases[] = {
        { "media", "a/b.zip", "https://media.s3.amazonaws.com/a/b.zip" },
        { "my.bucket-1", "x", "https://my.bucket-1.s3.amazonaws.com/x" },
        { "evil.example/x?", "a", "" },
        { "evil.example#", "a", "" },
        { "Upper", "a", "" },
        { "ab", "a", "" },
        { "-media", "a", "" },
        { "", "a", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bucket);
        EXPECT_EQ (manager.composeObjectAddress (c.bucket, c.key), juce::String (c.expected));
    }

    TemporaryFolder config;
    // Parses a config file into the singleton that SetUp cleared, setting the host that composed
    // addresses use.
    ConfigReader::getInstance()->parseFile (config.write ("config.txt", "OBJECT_STORAGE_HOST=storage.example.net").getFullPathName());
    // A new manager, built after the config was parsed, puts the bucket in front of the configured
    // host instead of the default one.
    EXPECT_EQ (DownloadManager().composeObjectAddress ("media", "a/b.zip"), "https://media.storage.example.net/a/b.zip");

    // A refused bucket fails at once instead of downloading from somewhere else.
    Outcome outcome;
    auto request = outcome.makeRequest ({}, downloads.getFile());
    request.bucket = "evil.example/";
    request.key = "a";
    manager.RequestDownloadS3 (request);
    // Checked without pumping messages: the refusal calls onFailure synchronously and never
    // creates a task.
    EXPECT_EQ (outcome.failures, 1);
    EXPECT_EQ (manager.getNumTasks(), 0);
}

TEST_F (DownloadManagerTest, ProgressOfAnUnknownLengthLeavesTheFractionAlone)
{
    DownloadManager manager;

    // 50 of 200 bytes gives 50 / 200 = 0.25.
    manager.progress (nullptr, 50, 200);
    EXPECT_DOUBLE_EQ (manager.getLastProgress(), 0.25);

    // A total of 0 or -1 means the length is unknown. The stored fraction stays 0.25 instead of
    // being divided by zero or going negative.
    for (const auto total : { (juce::int64) 0, (juce::int64) -1 })
    {
        manager.progress (nullptr, 70, total);
        EXPECT_DOUBLE_EQ (manager.getLastProgress(), 0.25);
    }
}

} // namespace download_manager_tests
} // namespace
