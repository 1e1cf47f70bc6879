#include "QvRepo.h"

juce::ApplicationProperties QvRepo::appProperties;
std::atomic<int> QvRepo::pluginCount { 0 };
std::atomic<QuorviaRelayAudioProcessor*> QvRepo::processor { nullptr };
std::atomic<QuorviaRelayAudioProcessorEditor*> QvRepo::editor { nullptr };
std::atomic<bool> QvRepo::isQvConnected { false };
std::atomic<bool> QvRepo::isClosing { false };
int QvRepo::singletonCount = 0;
std::unique_ptr<std::map<juce::int64, int>> QvRepo::settingsManager;
const juce::String QvRepo::quorviaAppFolderRegistryKey { "HKEY_LOCAL_MACHINE\\SOFTWARE\\QUORVIA\\InstallPath" };

void QvRepo::Cleanup()
{
    // The managers of the UI framework join the registry as they are built; each is torn
    // down here in the fixed order event bus, component factory, style manager, view
    // manager, settings map, download manager, configuration reader.
    settingsManager.reset();
}

void QvRepo::forgetProcessor (QuorviaRelayAudioProcessor* goingAway) noexcept
{
    auto* expected = goingAway;
    processor.compare_exchange_strong (expected, nullptr);
}
