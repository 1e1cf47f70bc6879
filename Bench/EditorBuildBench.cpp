// The time a user waits when opening the plug-in's window: the application context is built
// (configuration, settings file, styles and fonts, icons, views), the main view is opened in
// the editor, and the editor is painted once.

#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Audio/QuorviaRelayAudioProcessorEditor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
void BM_EditorBuild (benchmark::State& state)
{
    QuorviaRelayAudioProcessor processor;
    juce::Image image (juce::Image::ARGB, 375, 300, true);

    for (auto _ : state)
    {
        auto editor = std::make_unique<QuorviaRelayAudioProcessorEditor> (processor);
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (187, 150));

        state.PauseTiming(); // closing the window is not part of opening it
        editor.reset();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK (BM_EditorBuild)->Unit (benchmark::kMillisecond)->MinTime (2.0);
