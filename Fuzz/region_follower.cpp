// Drives quorvia's region follower over a region whose positions, reset word, samples and
// announced block size come from the input, as another process could leave them: every take stays inside the
// areas, hands over at most one region's worth and never reports a negative loss.

#include "FuzzSupport.h"

#include "Shared/RegionFollower.h"

#include <cstring>
#include <memory>

namespace
{
constexpr int capacity = SharedAudioRegion::channelCapacity;

struct Input
{
    const std::uint8_t* data;
    size_t size;
    size_t at = 0;

    bool empty() const { return at >= size; }

    template <typename T>
    T next()
    {
        T value {};
        const auto n = std::min (sizeof (T), size - std::min (size, at));
        std::memcpy (&value, data + at, n);
        at += sizeof (T);
        return value;
    }
};

/** The relay's rule: a block stored whole at the write position, or from 0 when it does not fit. */
void storeBlock (SharedAudioRegion& region, int n, float& nextValue)
{
    n = juce::jlimit (1, capacity, n);
    const auto w = region.clampedWritePosition();
    const auto start = w + n > capacity ? 0 : w;

    for (int i = 0; i < n; ++i)
    {
        region.leftSamples[start + i] = nextValue;
        region.rightSamples[start + i] = -nextValue;
        nextValue += 1.0f;
    }

    region.writePosition.store (start + n, std::memory_order_release);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    auto region = std::make_unique<SharedAudioRegion>();
    region->writePosition.store (0);
    region->readPosition.store (0);
    RegionFollower follower (*region);
    juce::AudioBuffer<float> copy (2, capacity);
    float nextValue = 1.0f;
    Input input { data, size };

    while (! input.empty())
    {
        switch (input.next<std::uint8_t>() % 9)
        {
            case 7:
                // A reset word another process wrote.
                region->reserved.store (input.next<std::uint32_t>());
                break;
            case 8:
                region->resetWritePosition();
                break;
            case 0:
                region->writePosition.store (input.next<std::int32_t>());
                break;
            case 1:
                region->readPosition.store (input.next<std::int32_t>());
                break;
            case 2:
                follower.setBlockSize ((int) input.next<std::uint16_t>());
                break;
            case 3:
                storeBlock (*region, (int) input.next<std::uint16_t>(), nextValue);
                break;
            case 4:
                region->resetPositions();
                break;
            case 5:
            {
                const auto index = (int) (input.next<std::uint16_t>() % capacity);
                region->leftSamples[index] = input.next<float>();
                break;
            }
            default:
            {
                const auto taken = follower.take (copy);
                FuzzSupport::check (taken.length >= 0 && taken.length <= capacity, "a take outside one region's worth");
                FuzzSupport::check (taken.lost >= 0 && taken.lost <= capacity, "a loss outside one region's worth");
                const auto cursor = region->readPosition.load();
                FuzzSupport::check (taken.length == 0 || (cursor >= 0 && cursor <= capacity), "a take left the cursor outside the areas");
                break;
            }
        }
    }

    return 0;
}
