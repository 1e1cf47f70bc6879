#include "Logic/Text/Uuid.h"

#include <bit>
#include <random>
#include <string_view>

namespace uuidxx
{
namespace
{
int hexValue (char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

/** Walks the text once, field by field, and stops for good at the first character that does
    not fit; the fields it never reaches keep the value they had. Unlike scanf's %x it takes no
    leading blanks, sign or "0x", which no identifier text holds, so every input has one
    defined result.
*/
class Scanner
{
public:
    explicit Scanner (std::string_view textToRead)
        : text (textToRead)
    {
    }

    void skip (char expected)
    {
        if (stopped || position >= text.size() || text[position] != expected)
            stopped = true;
        else
            ++position;
    }

    /** Reads one to maxDigits hexadecimal digits into field; no digit at all stops the scan. */
    template <typename Field>
    void read (Field& field, int maxDigits)
    {
        if (stopped)
            return;

        std::uint32_t value = 0;
        int digits = 0;

        for (; digits < maxDigits && position < text.size(); ++digits, ++position)
        {
            const auto digit = hexValue (text[position]);

            if (digit < 0)
                break;

            value = (value << 4) | static_cast<std::uint32_t> (digit);
        }

        if (digits == 0)
            stopped = true;
        else
            field = static_cast<Field> (value);
    }

    bool startsWith (char c) const { return ! text.empty() && text.front() == c; }

private:
    std::string_view text;
    std::size_t position = 0;
    bool stopped = false;
};

uuid parse (std::string_view text)
{
    uuid result;
    Scanner scanner { text };

    // Nothing follows the closing brace, so it decides nothing and is not looked for.
    if (scanner.startsWith ('{'))
        scanner.skip ('{');

    scanner.read (result.timeLow, 8);
    scanner.skip ('-');
    scanner.read (result.timeMid, 4);
    scanner.skip ('-');
    scanner.read (result.timeHiAndVersion, 4);
    scanner.skip ('-');
    scanner.read (result.clockSeqAndNode[0], 2);
    scanner.read (result.clockSeqAndNode[1], 2);
    scanner.skip ('-');

    for (std::size_t i = 2; i < result.clockSeqAndNode.size(); ++i)
        scanner.read (result.clockSeqAndNode[i], 2);

    return result;
}

void appendHex (std::string& text, std::uint32_t value, int digits)
{
    constexpr std::string_view hexDigits { "0123456789ABCDEF" };

    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text += hexDigits[(value >> shift) & 0xfu];
}
} // namespace

uuid::uuid (const char* text)
    : uuid (FromString (text))
{
}

uuid::uuid (const std::string& text)
    : uuid (FromString (text))
{
}

uuid uuid::FromString (const char* text)
{
    return text == nullptr ? uuid {} : parse (text);
}

uuid uuid::FromString (const std::string& text)
{
    return parse (text);
}

std::string uuid::ToString (bool withBraces) const
{
    std::string text;
    text.reserve (38);

    if (withBraces)
        text += '{';

    appendHex (text, timeLow, 8);
    text += '-';
    appendHex (text, timeMid, 4);
    text += '-';
    appendHex (text, timeHiAndVersion, 4);
    text += '-';
    appendHex (text, clockSeqAndNode[0], 2);
    appendHex (text, clockSeqAndNode[1], 2);
    text += '-';

    for (std::size_t i = 2; i < clockSeqAndNode.size(); ++i)
        appendHex (text, clockSeqAndNode[i], 2);

    if (withBraces)
        text += '}';

    return text;
}

uuid uuid::Generatev4()
{
    // A single 32-bit seed would allow only 2^32 different identifiers, so each thread seeds
    // its own engine once with 256 bits from the system, more than the 122 random bits of an
    // identifier; being thread_local, it needs no lock.
    thread_local std::mt19937_64 engine = []
    {
        std::random_device device { "/dev/urandom" };
        std::array<std::uint32_t, 8> words {};

        for (auto& word : words)
            word = device();

        std::seed_seq seed (words.begin(), words.end());
        return std::mt19937_64 { seed };
    }();

    auto high = static_cast<std::uint64_t> (engine());
    auto low = static_cast<std::uint64_t> (engine());

    // Version 4 in the top nibble of timeHiAndVersion, variant 10 in the top bits of the
    // clock sequence, as RFC 4122 has it for random identifiers.
    high = (high & 0x0fff'ffff'ffff'ffffull) | 0x4000'0000'0000'0000ull;
    low = (low & ~std::uint64_t { 0xc0 }) | 0x80u;

    // Filling the fields by value rather than copying memory puts the version and variant bits
    // in the same places on any byte order.
    uuid result;
    result.timeLow = static_cast<std::uint32_t> (high);
    result.timeMid = static_cast<std::uint16_t> (high >> 32);
    result.timeHiAndVersion = static_cast<std::uint16_t> (high >> 48);

    for (std::size_t i = 0; i < result.clockSeqAndNode.size(); ++i)
        result.clockSeqAndNode[i] = static_cast<std::uint8_t> (low >> (8 * i));

    return result;
}

std::strong_ordering uuid::operator<=> (const uuid& other) const noexcept
{
    using Bytes = std::array<std::uint8_t, sizeof (uuid)>;
    return std::bit_cast<Bytes> (*this) <=> std::bit_cast<Bytes> (other);
}

} // namespace uuidxx
