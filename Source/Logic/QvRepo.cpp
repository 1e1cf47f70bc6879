#include "QvRepo.h"

#include "ConfigReader.h"
#include "DownloadManager.h"
#include "EventManager.h"
#include "StyleManager.h"

juce::ApplicationProperties QvRepo::appProperties;
std::atomic<int> QvRepo::pluginCount { 0 };
std::atomic<QuorviaRelayAudioProcessor*> QvRepo::processor { nullptr };
std::atomic<QuorviaRelayAudioProcessorEditor*> QvRepo::editor { nullptr };
std::atomic<bool> QvRepo::isQvConnected { false };
std::atomic<bool> QvRepo::isClosing { false };
int QvRepo::singletonCount = 0;
std::unique_ptr<StyleManager> QvRepo::styleManager;
std::unique_ptr<EventManager> QvRepo::eventManager;
std::unique_ptr<std::map<juce::int64, int>> QvRepo::settingsManager;
std::unique_ptr<DownloadManager> QvRepo::downloadManager;
const juce::String QvRepo::quorviaAppFolderRegistryKey { "HKEY_LOCAL_MACHINE\\SOFTWARE\\QUORVIA\\InstallPath" };

void QvRepo::Cleanup()
{
    // Fixed order: event bus, component factory, style manager, view manager, settings map,
    // download manager, configuration reader. Listeners go first so that no queued UI
    // message reaches a view being torn down.
    if (eventManager != nullptr)
    {
        eventManager->RemoveAllListeners();
        eventManager.reset();
    }

    styleManager.reset();
    settingsManager.reset();
    downloadManager.reset();
    ConfigReader::deleteInstance();
}

void QvRepo::forgetProcessor (QuorviaRelayAudioProcessor* goingAway) noexcept
{
    auto* expected = goingAway;
    processor.compare_exchange_strong (expected, nullptr);
}
