/*
 * Classifies one relay message by splitting it on the protocol separator and matching the field
 * count and the values. Only the connect and disconnect announcements get their own kind;
 * everything else stays Kind::other. usableSampleRate keeps an announced rate only when it is
 * plausible.
 */
#include "Link/RelayMessage.h"

#include "Shared/RelayProtocol.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <vector>

namespace
{
// Keeps empty fields, so "a~~b" gives three fields and a trailing separator gives an empty last
// field. The result always has at least one field, which is why parse reads fields[0] without a
// size check.
std::vector<std::string_view> splitFields (std::string_view text)
{
    std::vector<std::string_view> fields;

    for (;;)
    {
        const auto separator = text.find (RelayProtocol::separator);
        fields.push_back (text.substr (0, separator));

        if (separator == std::string_view::npos)
            return fields;

        text.remove_prefix (separator + 1);
    }
}

// The plug-in writes the rate with the standard library's double conversion, so it may or
// may not carry a fractional part; both forms are accepted, nothing else is.
std::optional<double> parseDecimal (std::string_view field)
{
    double value = 0.0;
    const auto* end = field.data() + field.size();
    // chars_format::fixed rejects exponent forms such as "4.8e4". A leading plus sign or a space
    // also fails, because from_chars does not skip them.
    const auto result = std::from_chars (field.data(), end, value, std::chars_format::fixed);

    if (field.empty() || result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<juce::int64> parseInteger (std::string_view field)
{
    juce::int64 value = 0;
    const auto* end = field.data() + field.size();
    // A leading minus is accepted; a plus sign or a space is not.
    const auto result = std::from_chars (field.data(), end, value);

    if (field.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    return value;
}
} // namespace

RelayMessage RelayMessage::parse (const void* data, size_t numBytes)
{
    RelayMessage message;

    // Null, empty and over-256-byte input return Kind::other without being split.
    if (data == nullptr || numBytes == 0 || numBytes > 256)
        return message;

    const auto fields = splitFields ({ static_cast<const char*> (data), numBytes });

    if (fields[0] != RelayProtocol::relayConnected)
        return message;

    if (fields.size() == 2 && fields[1] == RelayProtocol::linkDown)
    {
        message.kind = Kind::relayDisconnected;
        return message;
    }

    // Four fields, such as a link-up announcement with 48000 and 512, set the rate to 48000 and
    // the block size to 512. If either number fails to parse, the message stays Kind::other rather
    // than becoming a half-filled connection.
    if (fields.size() == 4 && fields[1] == RelayProtocol::linkUp)
    {
        const auto rate = parseDecimal (fields[2]);
        const auto block = parseInteger (fields[3]);

        if (rate.has_value() && block.has_value())
        {
            message.kind = Kind::relayConnected;
            message.sampleRate = *rate;
            message.blockSize = *block;
        }
    }

    return message;
}

double RelayMessage::usableSampleRate (double announced, double fallback) noexcept
{
    // The bounds are inclusive. An announced 0, sent before the host has prepared the plug-in,
    // gives the fallback; 96000 is kept as it is.
    return (announced >= 8000.0 && announced <= 768000.0) ? announced : fallback;
}
