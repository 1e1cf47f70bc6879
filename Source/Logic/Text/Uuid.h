#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <type_traits>

namespace uuidxx
{
/**
    A 16-byte universally unique identifier in the classic GUID layout.

    A plain value with no shared state, safe to use on any thread. The first three fields are
    stored in the machine's byte order; the text form is the usual 8-4-4-4-12 hexadecimal one,
    optionally in braces. The nil identifier has all bytes zero.
*/
struct uuid
{
    /** The nil identifier. */
    uuid() = default;

    /** Parses `text` as FromString() does; a null pointer gives the nil identifier. */
    explicit uuid (const char* text);

    /** Parses `text` as FromString() does. */
    explicit uuid (const std::string& text);

    /** Reads the five groups of hexadecimal digits, either case, with or without braces.

        Each group takes at most its usual number of digits, and reading stops for good at the
        first character that does not fit, so a short or malformed text gives the fields read
        so far and zero in the rest. Nothing past the end of the text is read. A null pointer
        gives the nil identifier.
    */
    static uuid FromString (const char* text);
    static uuid FromString (const std::string& text);

    /** The text form with upper-case digits: 36 characters, or 38 with braces. */
    std::string ToString (bool withBraces) const;

    /** A new random (version 4, RFC 4122 variant) identifier. */
    static uuid Generatev4();

    friend bool operator== (const uuid&, const uuid&) = default;

    /** Orders by the 16 bytes as they are stored, which is not the order of the text forms:
        "00000001-…" sorts after "00000100-…" because timeLow is stored low byte first.
    */
    std::strong_ordering operator<=> (const uuid& other) const noexcept;

    std::uint32_t timeLow = 0;
    std::uint16_t timeMid = 0;
    std::uint16_t timeHiAndVersion = 0;
    std::array<std::uint8_t, 8> clockSeqAndNode {};
};

static_assert (sizeof (uuid) == 16);
static_assert (std::is_trivially_copyable_v<uuid>);
static_assert (std::has_unique_object_representations_v<uuid>);

} // namespace uuidxx
