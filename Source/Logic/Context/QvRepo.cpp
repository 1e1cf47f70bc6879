/*
 * Holds the plug-in's shared objects as static members, and builds and tears down the UI managers.
 * Initialize() records the editor. While singletonCount is zero, it releases any earlier managers,
 * creates new ones in dependency order, and then loads settings, methods, styles, components and
 * views. Cleanup() releases the managers and deletes the configuration reader. makeBuildContext()
 * hands out pointers to the current managers, so it is only useful once they exist.
 * ParseStartupConfig() reads a JSON file and answers through the event bus.
 */
#include "Logic/Context/QvRepo.h"

#include "Logic/Config/ConfigReader.h"
#include "Logic/Config/TextFile.h"
#include "Logic/Downloads/DownloadManager.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/BuildContext.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/ViewManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Logic/Text/JsonText.h"

#include "Platform/PlatformFolders.h"
#include "Shared/QuorviaVersion.h"

juce::ApplicationProperties QvRepo::appProperties;
std::atomic<int> QvRepo::pluginCount { 0 };
std::atomic<QuorviaRelayAudioProcessor*> QvRepo::processor { nullptr };
std::atomic<juce::Component*> QvRepo::editor { nullptr };
std::atomic<bool> QvRepo::isQvConnected { false };
std::atomic<bool> QvRepo::isClosing { false };
int QvRepo::singletonCount = 0;
std::unique_ptr<ComponentManager> QvRepo::componentManager;
std::unique_ptr<StyleManager> QvRepo::styleManager;
std::unique_ptr<ViewManager> QvRepo::viewManager;
std::unique_ptr<EventManager> QvRepo::eventManager;
std::unique_ptr<std::map<juce::int64, int>> QvRepo::settingsManager;
std::unique_ptr<DownloadManager> QvRepo::downloadManager;
const juce::String QvRepo::quorviaAppFolderRegistryKey { "HKEY_LOCAL_MACHINE\\SOFTWARE\\QUORVIA\\InstallPath" };

void QvRepo::Cleanup()
{
    releaseManagers();
    // The reader goes after the managers, so a later getInstance() starts from an empty table.
    ConfigReader::deleteInstance();
}

void QvRepo::releaseManagers()
{
    // Fixed order: event bus, component factory, style manager, view manager, settings map,
    // download manager. Listeners go first so that no queued UI message reaches a view being
    // torn down.
    if (eventManager != nullptr)
    {
        eventManager->RemoveAllListeners();
        eventManager.reset();
    }

    componentManager.reset();
    styleManager.reset();
    viewManager.reset();
    settingsManager.reset();
    downloadManager.reset();
}

//==============================================================================
void QvRepo::Initialize (juce::Component* newEditor)
{
    editor = newEditor;

    // While singletonCount is non-zero, only the editor pointer changes and the existing managers
    // are kept.
    if (singletonCount != 0)
        return;

    releaseManagers();

    // The factory is made with the managers it builds with, and the view manager with the
    // factory; the others come first.
    styleManager = std::make_unique<StyleManager>();
    eventManager = std::make_unique<EventManager>();
    settingsManager = std::make_unique<std::map<juce::int64, int>>();
    // makeBuildContext() copies the style, event and settings pointers at this moment; if the
    // factory were made before them, it would hold null pointers.
    componentManager = std::make_unique<ComponentManager> (makeBuildContext());
    viewManager = std::make_unique<ViewManager> (componentManager.get());
    downloadManager = std::make_unique<DownloadManager>();

#if QUORVIA_DEVELOPER_CONFIG
    // Only a developer build reads its project's file: the folder six above an installed or
    // shared bundle may belong to anyone, and the file chooses what the UI loads.
    ConfigReader::getInstance()->parseFile (PlatformFolders::getDeveloperConfigFile().getFullPathName());
#endif
    InitializeProperties();
    MethodRepo::Intialize();
    styleManager->ImportStyles();
    componentManager->InitializeComponents();
    viewManager->InitializeViews (newEditor);
}

BuildContext QvRepo::makeBuildContext()
{
    BuildContext context;
    context.styles = styleManager.get();
    context.bus = eventManager.get();
    context.findMethod = MethodRepo::FindMethod;
    context.userSettings = &appProperties;
    context.settings = settingsManager.get();
    context.isLinked = &isQvConnected;
    return context;
}

void QvRepo::InitializeProperties()
{
    const auto folder = PlatformFolders::getSettingsFolder();

    juce::PropertiesFile::Options options;
    options.applicationName = "QuorviaRelay";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = folder.getFullPathName();

    if (! folder.isDirectory())
        folder.createDirectory();

    // Only files directly in the folder are searched, and each .settings file whose name contains
    // "_temp" is deleted.
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.settings"))
        if (file.getFileName().contains ("_temp"))
            file.deleteFile();

    appProperties.setStorageParameters (options);

    // saveIfNeeded() writes only when the value changed, and closeFiles() then releases the file
    // until it is next asked for.
    if (auto* settings = appProperties.getUserSettings())
    {
        settings->setValue ("test", "TEST");
        settings->saveIfNeeded();
        appProperties.closeFiles();
    }
}

bool QvRepo::isVersionHigher (const juce::String& a, const juce::String& b)
{
    juce::StringArray left, right;
    left.addTokens (a, ".", "");
    right.addTokens (b, ".", "");

    // Worked example: comparing "1.10" with "1.9.5", the first parts are 1 and 1, then 10 against
    // 9 gives true. Comparing "2.0" with "2", a missing part reads as 0, so no pair differs and
    // the result is false.
    for (int i = 0; i < juce::jmax (left.size(), right.size()); ++i)
    {
        const auto l = left[i].getIntValue();
        const auto r = right[i].getIntValue();

        if (l != r)
            return l > r;
    }

    return false;
}

void QvRepo::ParseStartupConfig (const juce::File& file)
{
    juce::String text, problem;

    if (TextFile::read (file, text) != TextFile::Result::ok)
    {
        juce::Logger::outputDebugString ("Startup configuration " + file.getFullPathName() + " skipped: not readable UTF-8 text");
        return;
    }

    const auto description = JsonText::parse (text, &problem);

    // A void result is only logged here; the object check below is what ends the function for it.
    if (description.isVoid())
        juce::Logger::outputDebugString ("Startup configuration skipped: " + problem);

    // JUCE counts arrays as objects too; only a JSON object describes anything.
    if (description.getDynamicObject() == nullptr)
        return;

    // An absent key gives an empty string, which has no parts and so compares as all zeros.
    const auto version = description["standalone-version"].toString();
    const auto* message = isVersionHigher (version, QuorviaVersion::text) ? "download_new_standalone" : "post_initialize";

    if (eventManager != nullptr)
        eventManager->SendUIMessage (message);
}

void QvRepo::forgetProcessor (QuorviaRelayAudioProcessor* goingAway) noexcept
{
    auto* expected = goingAway;
    // Null is stored only while processor still equals goingAway; an instance stored there since
    // is left in place.
    processor.compare_exchange_strong (expected, nullptr);
}
