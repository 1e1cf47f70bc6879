#include "RelayMessageCodec.h"

#include "RelayProtocol.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
/** Appends to a fixed buffer; a part that does not fit marks the whole text as failed. */
class TextWriter
{
public:
    explicit TextWriter (RelayMessageCodec::Text& t) noexcept
        : text (t)
    {
    }

    void word (std::string_view part) noexcept
    {
        if (length + part.size() > text.size())
            return fail();

        std::memcpy (text.data() + length, part.data(), part.size());
        length += part.size();
    }

    void separator() noexcept { word ({ &RelayProtocol::separator, 1 }); }

    /** A number as std::to_chars writes it with the given format. */
    template <typename Value, typename... Format>
    void number (Value value, Format... format) noexcept
    {
        auto* const first = text.data() + length;
        const auto [last, error] = std::to_chars (first, text.data() + text.size(), value, format...);

        if (error != std::errc())
            return fail();

        length = (std::size_t) (last - text.data());
    }

    std::size_t finish() const noexcept { return failed ? 0 : length; }

private:
    void fail() noexcept
    {
        failed = true;
        length = text.size();
    }

    RelayMessageCodec::Text& text;
    std::size_t length = 0;
    bool failed = false;
};

// The standalone reads at most this much of an announcement; anything longer is not one.
constexpr std::size_t maxAnnouncementBytes = 256;

// Rates are read in plain decimal notation, with or without a fractional part.
std::optional<double> parseDecimal (std::string_view field) noexcept
{
    double value = 0.0;
    const auto* end = field.data() + field.size();
    const auto result = std::from_chars (field.data(), end, value, std::chars_format::fixed);

    if (field.empty() || result.ec != std::errc() || result.ptr != end || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<std::int64_t> parseInteger (std::string_view field) noexcept
{
    std::int64_t value = 0;
    const auto* end = field.data() + field.size();
    const auto result = std::from_chars (field.data(), end, value);

    if (field.empty() || result.ec != std::errc() || result.ptr != end)
        return std::nullopt;

    return value;
}

// A text that equals a short word in any case has as many characters, and none of them takes
// more than a few bytes.
constexpr std::size_t maxNoticeBytes = 64;

/** Unicode's case rules, as JUCE compares strings; for the recording notices. Like the
    plug-in's text of a message, which JUCE ends at the first NUL, the text ends there. */
bool equalsIgnoringCase (std::string_view text, const char* word)
{
    text = text.substr (0, text.find ('\0'));
    return text.size() <= maxNoticeBytes && juce::String::fromUTF8 (text.data(), (int) text.size()).equalsIgnoreCase (word);
}

/** "relay_connected~0" or "relay_connected~1~<rate>~<block>", field by field. */
RelayMessageCodec::Message parseAnnouncement (std::string_view rest) noexcept
{
    using Codec = RelayMessageCodec;

    if (rest == RelayProtocol::linkDown)
        return Codec::linkDown();

    const auto next = [&rest]() -> std::optional<std::string_view>
    {
        const auto end = rest.find (RelayProtocol::separator);

        if (end == std::string_view::npos)
            return std::nullopt;

        const auto field = rest.substr (0, end);
        rest.remove_prefix (end + 1);
        return field;
    };

    const auto up = next();
    const auto rateField = next();

    if (! up.has_value() || *up != RelayProtocol::linkUp || ! rateField.has_value() || rest.find (RelayProtocol::separator) != std::string_view::npos)
        return {};

    const auto rate = parseDecimal (*rateField);
    const auto block = parseInteger (rest);

    if (! rate.has_value() || ! block.has_value())
        return {};

    return Codec::linkUp (*rate, *block);
}
} // namespace

const char* RelayMessageCodec::getWord (Kind kind) noexcept
{
    switch (kind)
    {
        case Kind::play:
            return RelayProtocol::play;
        case Kind::stop:
            return RelayProtocol::stop;
        case Kind::startListen:
            return RelayProtocol::startListen;
        case Kind::stopListen:
            return RelayProtocol::stopListen;
        case Kind::relayConnected:
        case Kind::relayDisconnected:
            return RelayProtocol::relayConnected;
        case Kind::recordStart:
            return RelayProtocol::recordStart;
        case Kind::recordEnd:
            return RelayProtocol::recordEnd;
        case Kind::other:
            break;
    }

    return "";
}

std::size_t RelayMessageCodec::encode (const Message& message, Text& text) noexcept
{
    TextWriter out (text);
    out.word (getWord (message.kind));

    if (isTransportCommand (message.kind))
    {
        out.separator();
        out.number (message.timeMs, std::chars_format::fixed, 6);
    }
    else if (message.kind == Kind::relayConnected)
    {
        out.separator();
        out.word (RelayProtocol::linkUp);
        out.separator();
        out.number (message.sampleRate, std::chars_format::fixed);
        out.separator();
        out.number (message.blockSize);
    }
    else if (message.kind == Kind::relayDisconnected)
    {
        out.separator();
        out.word (RelayProtocol::linkDown);
    }

    return out.finish();
}

std::string RelayMessageCodec::toString (const Message& message)
{
    Text text;
    return { text.data(), encode (message, text) };
}

RelayMessageCodec::Message RelayMessageCodec::parse (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return {};

    const std::string_view text (static_cast<const char*> (data), numBytes);

    // The recording notices are whole texts, in any case.
    for (const auto kind : { Kind::recordStart, Kind::recordEnd })
        if (equalsIgnoringCase (text, getWord (kind)))
            return { kind };

    const auto separator = text.find (RelayProtocol::separator);

    // Every other message has fields; a bare word is not one the relay sends.
    if (separator == std::string_view::npos)
        return {};

    const auto word = text.substr (0, separator);
    const auto rest = text.substr (separator + 1);

    if (word == RelayProtocol::relayConnected)
        return numBytes <= maxAnnouncementBytes ? parseAnnouncement (rest) : Message {};

    for (const auto kind : { Kind::play, Kind::stop, Kind::startListen, Kind::stopListen })
        if (word == getWord (kind))
            return command (kind, parseDecimal (rest).value_or (0.0));

    return {};
}
