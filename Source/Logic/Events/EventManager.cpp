/*
 * Wraps a juce::ActionBroadcaster that lives as long as the bus. Listeners register and unregister
 * through it, and SendUIMessage() queues non-empty texts for all of them.
 */
#include "Logic/Events/EventManager.h"

EventManager::EventManager()
    : broadcaster (std::make_unique<juce::ActionBroadcaster>())
{
}

EventManager::~EventManager() = default;

void EventManager::AddUIListener (juce::ActionListener* listener)
{
    broadcaster->addActionListener (listener);
}

void EventManager::RemoveUIListener (juce::ActionListener* listener)
{
    broadcaster->removeActionListener (listener);
}

void EventManager::RemoveAllListeners()
{
    broadcaster->removeAllActionListeners();
}

void EventManager::SendUIMessage (juce::String message)
{
    if (message.isEmpty())
    {
        juce::Logger::outputDebugString ("empty UI message");
        return;
    }

    broadcaster->sendActionMessage (message);
}
