#include "Audio/MultiPluginEditor.h"
#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Audio/QuorviaRelayAudioProcessorEditor.h"
#include "Logic/Context/QvRepo.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace editor_tests
{

namespace
{
/** Counts the pixels of an area that are close to a colour. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = pixels.getPixelColour (x, y);
            if (std::abs (p.getRed() - colour.getRed()) < 40 && std::abs (p.getGreen() - colour.getGreen()) < 40 && std::abs (p.getBlue() - colour.getBlue()) < 40)
                ++count;
        }

    return count;
}

class EditorTest : public testing::Test
{
protected:
    void SetUp() override { setenv ("QUORVIA_STANDALONE_PATH", "/nonexistent/quorvia", 1); }
};
} // namespace

TEST_F (EditorTest, TheEditorMapsTheRegionAndShowsTheLinkState)
{
    QuorviaRelayAudioProcessor processor;
    std::unique_ptr<QuorviaRelayAudioProcessorEditor> editor (dynamic_cast<QuorviaRelayAudioProcessorEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getWidth(), 375);
    EXPECT_EQ (editor->getHeight(), 300);
    EXPECT_EQ (QvRepo::editor, editor.get());
    EXPECT_FALSE (QvRepo::isClosing);
    ASSERT_NE (processor.getConnection()->getRegion(), nullptr);
    EXPECT_EQ (editor->getConnectionStatus(), "Disconnected") << "no pipe yet";

    // "Sync" is red once the host has not called the block callback for 100 ms, white while it does.
    const juce::Rectangle<int> syncLine (20, 160, 150, 30);

    // The lines lie beneath the view that fills the editor: paint the editor alone.
    const auto paintEditorOnly = [&]
    {
        juce::Image image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        juce::Graphics g (image);
        editor->paint (g);
        return image;
    };

    processor.lastProcessBlockTime = juce::Time::getMillisecondCounterHiRes() - 500.0;
    auto stale = paintEditorOnly();
    EXPECT_GT (countPixels (stale, syncLine, juce::Colours::red), 20);

    processor.lastProcessBlockTime = juce::Time::getMillisecondCounterHiRes() + 1000.0;
    auto live = paintEditorOnly();
    EXPECT_EQ (countPixels (live, syncLine, juce::Colours::red), 0);
    EXPECT_GT (countPixels (live, syncLine, juce::Colours::white), 20);

    editor.reset();
    EXPECT_EQ (QvRepo::editor, nullptr);
    EXPECT_NE (processor.getConnection()->getRegion(), nullptr) << "closing the editor keeps the link";
    EXPECT_TRUE (processor.isConnectionLoopStarted);
}

TEST_F (EditorTest, TheNoticeIsAPlainPanelWithItsMessage)
{
    QuorviaRelayAudioProcessor first, second;
    std::unique_ptr<juce::AudioProcessorEditor> notice (second.createEditor());
    ASSERT_NE (dynamic_cast<MultiPluginEditor*> (notice.get()), nullptr);
    EXPECT_EQ (notice->getBounds(), juce::Rectangle<int> (0, 0, 360, 356));

    const auto image = notice->createComponentSnapshot (notice->getLocalBounds());
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    EXPECT_EQ (pixels.getPixelColour (2, 2).getARGB(), 0xFF221F33);
    EXPECT_EQ (pixels.getPixelColour (357, 353).getARGB(), 0xFF221F33);

    // The centred text: white pixels around the middle, none near the edges.
    EXPECT_GT (countPixels (image, { 0, 140, 360, 80 }, juce::Colours::white), 100);
    EXPECT_EQ (countPixels (image, { 0, 0, 360, 40 }, juce::Colours::white), 0);
    EXPECT_EQ (QvRepo::editor, nullptr) << "the notice builds no context";
}

} // namespace editor_tests
} // namespace
