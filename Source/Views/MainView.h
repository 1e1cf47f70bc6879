#pragma once

#include "Logic/Events/EventManager.h"
#include "Views/ViewComponent.h"

#include <atomic>

/**
    The plug-in's one view. Its layout comes from the embedded description; the class adds the
    live part: a green or grey indicator with "Connected" or "Disconnected", refreshed on every
    "qv_connected" UI message.
*/
class MainView : public ViewComponent
{
public:
    /** Registers with the UI bus of the build it is part of, and shows its link flag. */
    explicit MainView (const BuildContext& context);
    ~MainView() override;

    void Initialize() override;
    void BindData() override;

    /** Shows whether the link is up. */
    void updateConnectionStatus();

    void actionListenerCallback (const juce::String& message) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr juce::uint32 connectedColour = 0xFF04C564;
    static constexpr juce::uint32 disconnectedColour = 0xFFADADAD;

private:
    ComponentManager::SVG* checkCircle = nullptr;
    juce::Label* connectionStatus = nullptr;

    // The bus may be released before the view.
    juce::WeakReference<EventManager> bus;
    const std::atomic<bool>* isLinked = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
