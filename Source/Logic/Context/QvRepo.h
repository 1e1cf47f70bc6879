#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace juce
{
class Component;
}

#include <atomic>
#include <map>
#include <memory>

struct BuildContext;
class ComponentManager;
class DownloadManager;
class EventManager;
class StyleManager;
class ViewManager;
class QuorviaRelayAudioProcessor;

/**
    The application context: where the plug-in's long-lived objects meet.

    A class of static members only. The managers are filled when an editor is built and
    emptied by Cleanup() when the last processor instance goes away. Everything here is used
    on the message thread, except `processor`, which the connection loop reads; the values
    that cross threads are atomics.
*/
class QvRepo
{
public:
    QvRepo() = default;
    ~QvRepo() = default;

    /** Empties the registry; the destructor of the last processor instance calls it. */
    static void Cleanup();

    /** Builds the UI's managers for `editor`, the component the views are shown in, in a fixed
        order: configuration, user settings, named UI methods, styles, component factory, views.
        A set built for an earlier editor is released first, so its views are no longer shown
        and hear no UI messages. Only a juce::Component is asked for, so the context never
        depends on the plug-in's editor class. */
    static void Initialize (juce::Component* editor);

    /** Prepares the user settings file (it holds "test" = "TEST" afterwards). */
    static void InitializeProperties();

    /** True when version `a` is higher than `b`: numeric parts compared from the left, the
        first difference decides, missing parts count as 0. */
    static bool isVersionHigher (const juce::String& a, const juce::String& b);

    /** Reads a start-up description and tells the UI whether a newer standalone application
        is described ("download_new_standalone") or not ("post_initialize"). */
    static void ParseStartupConfig (const juce::File& file);

    /** What a view build needs of the managers present now: the style sheet, the UI bus, the
        named methods, the user settings and the link flag. The component factory is made
        with it and hands it down; nothing in a build reads these members itself. */
    static BuildContext makeBuildContext();

    /** Clears `processor` when it names the instance that is going away, so it never dangles. */
    static void forgetProcessor (QuorviaRelayAudioProcessor* goingAway) noexcept;

    static juce::ApplicationProperties appProperties;
    static std::atomic<int> pluginCount;
    static std::atomic<QuorviaRelayAudioProcessor*> processor;
    static std::atomic<juce::Component*> editor; // the editor the view manager opens views in
    static std::atomic<bool> isQvConnected;
    static std::atomic<bool> isClosing;
    static int singletonCount;

    static std::unique_ptr<ComponentManager> componentManager;
    static std::unique_ptr<StyleManager> styleManager;
    static std::unique_ptr<ViewManager> viewManager;
    static std::unique_ptr<EventManager> eventManager;

    /** Remembered setting values: key is juce::String::hashCode64() of a setting's name. */
    static std::unique_ptr<std::map<juce::int64, int>> settingsManager;

    static std::unique_ptr<DownloadManager> downloadManager;

    static const juce::String quorviaAppFolderRegistryKey;

private:
    /** Deletes the UI's managers in the fixed order of Cleanup(). */
    static void releaseManagers();
};
