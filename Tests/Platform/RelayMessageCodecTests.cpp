/*
 * Tests the text form of relay messages and its parser. A command prints as its name, "~" and a
 * time with six decimals. A link-up prints as flag 1, a sample rate and a block size; a link-down
 * prints as flag 0 alone. The parser accepts exactly these forms and reads anything else as
 * Kind::other. It takes a pointer and a length, so the tests can feed texts with embedded nulls.
 */
#include "Shared/RelayMessageCodec.h"

#include <gtest/gtest.h>

#include <string>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace relay_message_codec_tests
{

namespace
{
using Codec = RelayMessageCodec;
using Kind = RelayMessageCodec::Kind;

// Passes the length explicitly, so null bytes inside the text reach the parser.
Codec::Message parseText (const std::string& text)
{
    return Codec::parse (text.data(), text.size());
}
} // namespace

TEST (RelayMessageCodec, EveryMessageIsWrittenAsTheWireHasItAndReadsBackAsItself)
{
    struct Case
    {
        Codec::Message message;
        const char* text;
    };

    // Times are always printed with six decimals, while the link-up rate drops trailing zeros
    // (48000, 44100.5).
    const Case cases[] = {
        { Codec::command (Kind::play, 1234.5), "play~1234.500000" },
        { Codec::command (Kind::stop, 0.0), "stop~0.000000" },
        { Codec::command (Kind::startListen, 98765.4321), "start_listen~98765.432100" },
        { Codec::command (Kind::stopListen, 0.25), "stop_listen~0.250000" },
        { Codec::linkUp (48000.0, 256), "relay_connected~1~48000~256" },
        { Codec::linkUp (44100.5, 512), "relay_connected~1~44100.5~512" },
        { Codec::linkUp (0.0, 0), "relay_connected~1~0~0" },
        { Codec::linkDown(), "relay_connected~0" },
        { { Kind::recordStart }, "record_start" },
        { { Kind::recordEnd }, "record_end" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (Codec::toString (c.message), c.text);
        EXPECT_EQ (parseText (c.text), c.message);
    }

    // The largest time a double holds still fits the text, which the audio thread keeps on its stack.
    const auto huge = Codec::toString (Codec::command (Kind::play, -1.7976931348623157e308));
    EXPECT_EQ (huge.substr (0, 6), "play~-");
    EXPECT_EQ (huge.substr (huge.size() - 7), ".000000");
    EXPECT_EQ (parseText (huge).kind, Kind::play);
}

TEST (RelayMessageCodec, TextsThatAreNotQuiteMessagesReadAsWhatTheyAreAndNothingMore)
{
    struct Case
    {
        std::string text;
        Codec::Message expected;
    };

    const auto other = Codec::Message {};
    // Only the record names ignore case; "Play~12.000000" is other. Text after the first null byte
    // is ignored, while a leading null leaves nothing to read. A time that is missing or not a
    // number reads as 0.0. A link-up with a field missing or extra, a flag of 2, an exponent, nan,
    // a non-digit block size or an over-long field is other.
    const Case cases[] = {
        { "RECORD_START", { Kind::recordStart } },
        { "Record_End", { Kind::recordEnd } },
        { std::string ("record_start\0\0\0n", 16) + std::string (100, '\0') + "n", { Kind::recordStart } },
        { "record_start~1", other },
        { " record_start", other },
        { "play", other },
        { "play~", Codec::command (Kind::play, 0.0) },
        { "play~not a time", Codec::command (Kind::play, 0.0) },
        { "Play~12.000000", other },
        { "pause~12.000000", other },
        { "relay_connected", other },
        { "relay_connected~0~", other },
        { "relay_connected~1~48000", other },
        { "relay_connected~1~48000~256~9", other },
        { "relay_connected~2~48000~256", other },
        { "relay_connected~1~4.8e4~256", other },
        { "relay_connected~1~nan~256", other },
        { "relay_connected~1~48000~25x", other },
        { "relay_connected~1~48000~" + std::string (240, '0') + "256", other },
        { std::string ("\0play~1.000000", 14), other },
        { "", other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ('"' + c.text + '"');
        EXPECT_EQ (parseText (c.text), c.expected);
    }

    // A null pointer reads as other even when a length is given.
    EXPECT_EQ (Codec::parse (nullptr, 12).kind, Kind::other);
}

} // namespace relay_message_codec_tests
} // namespace
