/*
 * Tests the UI event bus and the method registry. EventManager's SendUIMessage delivers on the
 * message thread after the call returns, and only to listeners still registered at delivery. It
 * reports an empty message on stderr and drops queued messages once all listeners are removed.
 * MethodRepo looks methods up by the text before the first tilde, case-sensitively, and a later
 * AddMethod under the same name replaces the earlier one.
 */
#include "Logic/Events/EventManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace event_bus_tests
{

namespace
{
// Keeps every message it is given, in arrival order, for the checks.
struct RecordingListener : public juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override { received.add (message); }
    juce::StringArray received;
};
} // namespace

TEST (EventBus, DeliversLaterOnTheMessageThreadToListenersStillRegistered)
{
    EventManager bus;
    RecordingListener first, second, removed;
    bus.AddUIListener (&first);
    bus.AddUIListener (&second);
    bus.AddUIListener (&removed);

    // The message is sent while all three are registered. Removing one right after, before any
    // pumping, shows that registration is checked when the message is delivered, not when it is
    // sent.
    bus.SendUIMessage ("qv_connected~1");
    bus.RemoveUIListener (&removed);
    EXPECT_TRUE (first.received.isEmpty()) << "delivery comes after the sending call has returned";

    TestSupport::pumpMessagesFor (50);
    EXPECT_EQ (first.received, juce::StringArray ("qv_connected~1"));
    EXPECT_EQ (second.received, juce::StringArray ("qv_connected~1"));
    EXPECT_TRUE (removed.received.isEmpty());

    // The empty-message warning goes to stderr, so stderr is captured around the send.
    testing::internal::CaptureStderr();
    bus.SendUIMessage ({});
    EXPECT_NE (testing::internal::GetCapturedStderr().find ("empty UI message"), std::string::npos);

    // A message still queued when RemoveAllListeners runs must reach nobody, so each count stays
    // at the first message.
    bus.SendUIMessage ("queued~before removal");
    bus.RemoveAllListeners();
    TestSupport::pumpMessagesFor (50);
    EXPECT_EQ (first.received.size(), 1);
    EXPECT_EQ (second.received.size(), 1);
}

TEST (EventBus, MessagesSentFromOtherThreadsArriveOnTheMessageThread)
{
    EventManager bus;

    struct ThreadCheckingListener : public juce::ActionListener
    {
        void actionListenerCallback (const juce::String&) override
        {
            ++count;
            // The AND keeps the flag false once any call has run off the message thread.
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        int count = 0;
        bool onMessageThread = true;
    } listener;

    bus.AddUIListener (&listener);

    // The sender is joined before any pumping, so all 100 messages are queued from a foreign
    // thread before delivery starts.
    std::thread sender ([&]
                        { for (int i = 0; i < 100; ++i) bus.SendUIMessage ("tick~" + juce::String (i)); });
    sender.join();

    EXPECT_TRUE (TestSupport::pumpMessagesUntil ([&]
                                                 { return listener.count == 100; },
                                                 2000));
    EXPECT_TRUE (listener.onMessageThread);
    bus.RemoveAllListeners();
}

TEST (MethodRegistry, FindsByTheNameBeforeTheFirstTildeCaseSensitively)
{
    // The cases below expect ViewClose to be found without this test registering it, so it comes
    // from this initialisation.
    MethodRepo::Intialize();

    int calls = 0;
    MethodRepo::AddMethod ("CountCall", [&] (void*)
                           { ++calls; });
    MethodRepo::AddMethod ("Replaced", [&] (void*)
                           { calls += 100; });
    // This replaces the previous "Replaced", so calling it adds 10 rather than 100. With the
    // single CountCall that gives 1 + 10 = 11.
    MethodRepo::AddMethod ("Replaced", [&] (void*)
                           { calls += 10; });

    struct Case
    {
        const char* name;
        bool found;
    };

    // Only the part before the first tilde is the name. "~ViewClose" has an empty name, so it is
    // not found, and neither is "viewclose", because case counts.
    const Case cases[] = {
        { "ViewClose", true },
        { "ViewClose~Settings", true },
        { "ViewClose~", true },
        { "viewclose", false },
        { "~ViewClose", false },
        { "NeverRegistered", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto method = MethodRepo::FindMethod (c.name);
        EXPECT_EQ ((bool) method, c.found);

        if (method)
            method (nullptr); // ViewClose does nothing
    }

    // The name here is "CountCall"; everything from the first tilde on is ignored.
    MethodRepo::FindMethod ("CountCall~ignored~args") (nullptr);
    MethodRepo::FindMethod ("Replaced") (nullptr);
    EXPECT_EQ (calls, 11);

    // Looking a name up first must not stop a later registration.
    EXPECT_FALSE (MethodRepo::FindMethod ("LateComer"));
    // Registered after a failed lookup of the same name, and still found afterwards.
    MethodRepo::AddMethod ("LateComer", [&] (void*)
                           { calls = -1; });
    MethodRepo::FindMethod ("LateComer") (nullptr);
    EXPECT_EQ (calls, -1);
}

} // namespace event_bus_tests
} // namespace
