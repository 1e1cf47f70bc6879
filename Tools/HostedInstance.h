#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "BlockRenderer.h"
#include "EditorWindow.h"
#include "TestSignalPlayHead.h"

#include <memory>

/** One plug-in instance with what the host attaches to it: its play head, its editor window and, while a
    `process` command runs, its audio thread. Used on the message thread only.
*/
class HostedInstance
{
public:
    explicit HostedInstance (std::unique_ptr<juce::AudioPluginInstance> pluginToOwn);

    /** Closes the editor, stops rendering, releases resources and deletes the plug-in, in that order. */
    ~HostedInstance();

    juce::AudioPluginInstance& getPlugin() noexcept { return *plugin; }
    TestSignalPlayHead& getPlayHead() noexcept { return playHead; }

    /** Asks for stereo main buses (no input bus stays without one) and prepares. Returns false if the plug-in
        ended up with another channel count; it is prepared either way.
    */
    bool configureStereoAndPrepare (double sampleRate, int blockSize);

    void prepare (double sampleRate, int blockSize);
    bool isPrepared() const noexcept { return prepared; }

    /** Opens the editor in a new window placed at topLeft on the screen. */
    juce::Result openEditor (juce::Point<int> topLeft);
    bool closeEditor();
    bool isEditorOpen() const noexcept { return window != nullptr; }
    /** The editor's area on the screen; empty while it is closed. */
    juce::Rectangle<int> getEditorBounds() const;

    bool isRendering() const noexcept { return renderer != nullptr; }
    void startRendering (RenderRequest request, BlockRenderer::Completion onFinished);

private:
    void releaseIfPrepared();

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    TestSignalPlayHead playHead;
    std::unique_ptr<EditorWindow> window;
    std::unique_ptr<BlockRenderer> renderer;
    juce::int64 signalPosition = 0;
    bool prepared = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostedInstance)
};
