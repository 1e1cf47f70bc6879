#pragma once

#include "Views/ViewComponent.h"

/**
    The plug-in's one view. Its layout comes from the embedded description; the class adds the
    live part: a green or grey indicator with "Connected" or "Disconnected", refreshed on every
    "qv_connected" UI message.
*/
class MainView : public ViewComponent
{
public:
    /** Registers with the application context's UI bus. */
    MainView();
    ~MainView() override;

    void Initialize() override;
    void BindData() override;

    /** Shows the state of QvRepo::isQvConnected. */
    void updateConnectionStatus();

    void actionListenerCallback (const juce::String& message) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr juce::uint32 connectedColour = 0xFF04C564;
    static constexpr juce::uint32 disconnectedColour = 0xFFADADAD;

private:
    ComponentManager::SVG* checkCircle = nullptr;
    juce::Label* connectionStatus = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainView)
};
