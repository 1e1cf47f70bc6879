/*
 * Owns one hosted plug-in together with its play head, editor window, block renderer and prepared
 * flag. The play head is attached in the constructor and detached only just before the plug-in is
 * deleted. prepare and configureStereoAndPrepare both release first, so releaseResources and
 * prepareToPlay always alternate. startRendering hands the renderer the plug-in, the play head and
 * the running signal position. Its completion stores the position where the render ended, so the
 * next render continues the test signal from there.
 */
#include "HostedInstance.h"

HostedInstance::HostedInstance (std::unique_ptr<juce::AudioPluginInstance> pluginToOwn)
    : plugin (std::move (pluginToOwn))
{
    jassert (plugin != nullptr);
    plugin->setPlayHead (&playHead);
}

HostedInstance::~HostedInstance()
{
    // The renderer and the editor window both use the plug-in, so they are deleted before it is
    // released and deleted.
    renderer.reset();
    window.reset();
    releaseIfPrepared();
    plugin->setPlayHead (nullptr);
    plugin.reset();
}

bool HostedInstance::configureStereoAndPrepare (double sampleRate, int blockSize)
{
    releaseIfPrepared();

    // Any main bus is asked for two channels and a missing one for none: a plug-in with no input
    // bus and one output bus is asked for 0 in and 2 out.
    const auto numIns = plugin->getBusCount (true) > 0 ? 2 : 0;
    const auto numOuts = plugin->getBusCount (false) > 0 ? 2 : 0;
    plugin->setPlayConfigDetails (numIns, numOuts, sampleRate, blockSize);
    prepare (sampleRate, blockSize);

    // The plug-in may refuse the request, so the totals it reports afterwards decide the result.
    return plugin->getTotalNumInputChannels() == numIns && plugin->getTotalNumOutputChannels() == numOuts;
}

void HostedInstance::prepare (double sampleRate, int blockSize)
{
    releaseIfPrepared();
    // The play head gets the new rate before prepareToPlay runs.
    playHead.setSampleRate (sampleRate);
    plugin->setRateAndBufferSizeDetails (sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);
    prepared = true;
}

void HostedInstance::releaseIfPrepared()
{
    if (prepared)
    {
        plugin->releaseResources();
        prepared = false;
    }
}

juce::Result HostedInstance::openEditor (juce::Point<int> topLeft)
{
    // One window per instance: a second open fails instead of replacing the window.
    if (window != nullptr)
        return juce::Result::fail ("the editor is already open");

    if (! plugin->hasEditor())
        return juce::Result::fail ("the plug-in has no editor");

    auto* editor = plugin->createEditorIfNeeded();

    if (editor == nullptr)
        return juce::Result::fail ("createEditorIfNeeded returned nothing");

    window = std::make_unique<EditorWindow> (plugin->getName(), editor, topLeft);
    return juce::Result::ok();
}

bool HostedInstance::closeEditor()
{
    if (window == nullptr)
        return false;

    window.reset();
    return true;
}

// Also empty when the window holds no editor component.
juce::Rectangle<int> HostedInstance::getEditorBounds() const
{
    if (window != nullptr)
        if (auto* editor = window->getEditor())
            return editor->getScreenBounds();

    return {};
}

void HostedInstance::startRendering (RenderRequest request, BlockRenderer::Completion onFinished)
{
    // One render at a time; callers check isRendering before starting.
    jassert (renderer == nullptr);

    renderer = std::make_unique<BlockRenderer> (*plugin, playHead, signalPosition, std::move (request),
                                                [this, done = std::move (onFinished)] (const RenderSummary& summary)
                                                {
                                                    // Where the next render resumes the test signal.
                                                    signalPosition = summary.endSignalPosition;
                                                    renderer.reset();
                                                    done (summary);
                                                });
    renderer->start();
}
