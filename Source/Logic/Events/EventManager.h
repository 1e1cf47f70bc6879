#pragma once

#include <juce_events/juce_events.h>

#include <memory>

/**
    The UI message bus. Any part sends a short text (key + "~" + argument); every registered
    listener receives it later, on the message thread.
*/
class EventManager
{
public:
    EventManager();
    ~EventManager();

    void AddUIListener (juce::ActionListener* listener);
    void RemoveUIListener (juce::ActionListener* listener);
    void RemoveAllListeners();

    /** Queues `message` for every listener; an empty message is not sent. Any thread. */
    void SendUIMessage (juce::String message);

private:
    std::unique_ptr<juce::ActionBroadcaster> broadcaster;

    // Views and spinners hold the bus weakly: it may be released before them.
    JUCE_DECLARE_WEAK_REFERENCEABLE (EventManager)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EventManager)
};
