/*
 * Tests the uuidxx::uuid value type. The tests cover parsing the 8-4-4-4-12 hex text into its four
 * fields, printing it back in upper case with or without braces, comparing identifiers and
 * generating random version 4 identifiers. Parsing is lenient: it stops at the first character it
 * cannot use and leaves every field it has not yet read at zero. The constructor and FromString,
 * from a std::string or a C string, must all agree. Ordering follows the bytes as stored, not the
 * printed text, and generation runs on several threads at once, checked for version and variant
 * bits, uniqueness and spread of the random bits.
 */
#include "Logic/Text/Uuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

// In a namespace of its own, so this file compiles in a batch with the others of its room.
namespace
{
namespace uuid_tests
{

using uuidxx::uuid;

// The four fields take 4 + 2 + 2 + 8 bytes, so the type holds no padding and no other members.
static_assert (sizeof (uuid) == 16);

namespace
{
// The text of the all-zero identifier, both as ToString (false) prints it and as unusable input
// parses to.
const std::string nilText = "00000000-0000-0000-0000-000000000000";

struct ParseCase
{
    std::string text;
    std::string printed; // ToString (false) of what the text parses to
};
} // namespace

TEST (UuidTest, ReadsEachGroupIntoItsField)
{
    // Braces and mixed-case hex digits are accepted.
    const uuid id { "{01234567-89ab-CDEF-f0e1-d2c3b4a59687}" };

    EXPECT_EQ (id.timeLow, 0x01234567u);
    EXPECT_EQ (id.timeMid, 0x89abu);
    EXPECT_EQ (id.timeHiAndVersion, 0xcdefu);
    // Unlike the first three fields, the last two groups are kept as bytes in text order, so f0e1
    // becomes f0 and then e1.
    const std::array<std::uint8_t, 8> bytes { 0xf0, 0xe1, 0xd2, 0xc3, 0xb4, 0xa5, 0x96, 0x87 };
    EXPECT_EQ (id.clockSeqAndNode, bytes);
}

TEST (UuidTest, PrintedTextParsesBackToTheSameIdentifier)
{
    const ParseCase cases[] = {
        { nilText, nilText },
        { "01234567-89ab-cdef-0123-456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF" },
        { "01234567-89AB-CDEF-0123-456789ABCDEF", "01234567-89AB-CDEF-0123-456789ABCDEF" },
        { "{fEdCbA98-7654-3210-FeDc-Ba9876543210}", "FEDCBA98-7654-3210-FEDC-BA9876543210" },
        { "{ffffffff-ffff-ffff-ffff-ffffffffffff}", "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const uuid id { c.text };

        // Printing is always upper case; the true flag only adds braces.
        EXPECT_EQ (id.ToString (false), c.printed);
        EXPECT_EQ (id.ToString (true), "{" + c.printed + "}");
        // The round trip goes through both the std::string and the C string forms of FromString.
        EXPECT_EQ (uuid::FromString (id.ToString (false)), id);
        EXPECT_EQ (uuid::FromString (id.ToString (true).c_str()), id);
    }
}

TEST (UuidTest, ShortOrMalformedTextKeepsWhatWasReadAndZeroesTheRest)
{
    using namespace std::string_literals;

    // Each printed value shows where reading stopped: "1234" fills only the low digits of timeLow,
    // and everything after it stays zero.
    const ParseCase cases[] = {
        { "", nilText },
        { "{", nilText },
        { "}", nilText },
        { "{{01234567-89ab-cdef-0123-456789abcdef}", nilText },
        { "-01234567", nilText },
        { "1234", "00001234-0000-0000-0000-000000000000" },
        { "01234567", "01234567-0000-0000-0000-000000000000" },
        { "01234567-89ab-cd", "01234567-89AB-00CD-0000-000000000000" },
        { "01234567-89ab-cdef-0123-456789ab", "01234567-89AB-CDEF-0123-456789AB0000" },
        { "01234567-89ab-cdef-0123-456789abcde", "01234567-89AB-CDEF-0123-456789ABCD0E" },
        // a group may be short when a dash follows it; a byte pair may even split
        { "1-2-3-4-5", "00000001-0002-0003-0400-000000000000" },
        { "1-2-3-456-789", "00000001-0002-0003-4506-780900000000" },
        // not hexadecimal
        { "0123g567-89ab-cdef-0123-456789abcdef", "00000123-0000-0000-0000-000000000000" },
        { "01234567-89ab-cdef-0123-456789abcxef", "01234567-89AB-CDEF-0123-456789AB0C00" },
        { "01234567-89ab-cdef-01\xff"
          "3-456789abcdef",
          "01234567-89AB-CDEF-0100-000000000000" },
        // none of the blanks, signs or "0x" that scanf would take
        { " 01234567-89ab-cdef-0123-456789abcdef", nilText },
        { "+1234567-89ab-cdef-0123-456789abcdef", nilText },
        { "0x234567-89ab-cdef-0123-456789abcdef", nilText },
        { "01234567- 89a-cdef-0123-456789abcdef", "01234567-0000-0000-0000-000000000000" },
        // missing or wrong separators
        { "0123456789abcdef0123456789abcdef", "01234567-0000-0000-0000-000000000000" },
        { "01234567_89ab-cdef-0123-456789abcdef", "01234567-0000-0000-0000-000000000000" },
        { "01234567-89ab-cdef-0123456789abcdef", "01234567-89AB-CDEF-0123-000000000000" },
        // too long: the rest is ignored, as is a missing or stray brace
        { "012345678-9ab-cdef-0123-456789abcdef", "01234567-0000-0000-0000-000000000000" },
        { "01234567-89ab-cdef-0123-456789abcdef0123", "01234567-89AB-CDEF-0123-456789ABCDEF" },
        { "{01234567-89ab-cdef-0123-456789abcdef", "01234567-89AB-CDEF-0123-456789ABCDEF" },
        { "01234567-89ab-cdef-0123-456789abcdef}", "01234567-89AB-CDEF-0123-456789ABCDEF" },
        // an embedded NUL ends the text for both the C string and the std::string forms
        { "0123\0"
          "4567-89ab-cdef-0123-456789abcdef"s,
          "00000123-0000-0000-0000-000000000000" },
        { "01234567-89ab-cdef-0123-4567\0"
          "89abcdef"s,
          "01234567-89AB-CDEF-0123-456700000000" },
    };

    for (const auto& c : cases)
    {
        // PrintToString escapes the NUL and non-ASCII bytes so the trace stays readable.
        SCOPED_TRACE (testing::PrintToString (c.text));

        const auto id = uuid::FromString (c.text);

        EXPECT_EQ (id.ToString (false), c.printed);
        // The constructor and FromString, each taking a std::string or a C string, must give the
        // same identifier.
        EXPECT_EQ (uuid (c.text), id);
        EXPECT_EQ (uuid (c.text.c_str()), id);
        EXPECT_EQ (uuid::FromString (c.text.c_str()), id);
    }

    // A null C string gives the same result as a default-constructed identifier.
    EXPECT_EQ (uuid (static_cast<const char*> (nullptr)), uuid {});
    EXPECT_EQ (uuid::FromString (static_cast<const char*> (nullptr)), uuid {});
}

TEST (UuidTest, OrdersByTheStoredBytesNotByTheText)
{
    // Ascending. timeLow, timeMid and timeHiAndVersion are stored low byte first, so within
    // them the last text digits weigh most.
    const uuid sorted[] = {
        uuid { "00000000-0000-0000-0000-000000000000" },
        uuid { "00000000-0000-0000-0000-000000000001" },
        uuid { "00000000-0000-0000-0000-010000000000" },
        uuid { "00000000-0000-0000-0001-000000000000" },
        uuid { "00000000-0000-0000-0100-000000000000" },
        uuid { "00000000-0000-0100-0000-000000000000" },
        uuid { "00000000-0000-0001-0000-000000000000" },
        uuid { "00000000-0100-0000-0000-000000000000" },
        uuid { "00000000-0001-0000-0000-000000000000" },
        uuid { "FF000000-0000-0000-0000-000000000000" },
        uuid { "00000100-0000-0000-0000-000000000000" },
        uuid { "00000001-0000-0000-0000-000000000000" },
        uuid { "00000001-0000-0000-0000-000000000001" },
        uuid { "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF" },
    };
    const auto count = std::size (sorted);

    // Every ordered pair is compared with all four operators, which must agree with array
    // position. For example, FF000000 sorts before 00000100 because timeLow's stored bytes are 00
    // 00 00 FF against 00 01 00 00, and the second byte decides.
    for (std::size_t i = 0; i < count; ++i)
    {
        for (std::size_t j = 0; j < count; ++j)
        {
            SCOPED_TRACE (sorted[i].ToString (false) + " vs " + sorted[j].ToString (false));
            EXPECT_EQ (sorted[i] < sorted[j], i < j);
            EXPECT_EQ (sorted[i] > sorted[j], i > j);
            EXPECT_EQ (sorted[i] == sorted[j], i == j);
            EXPECT_EQ (sorted[i] != sorted[j], i != j);
        }
    }
}

TEST (UuidTest, GeneratedIdentifiersAreVersion4AndDistinctAcrossThreads)
{
    // 4 threads of 25000 each give the 100000 identifiers counted below.
    constexpr int threadCount = 4;
    constexpr int perThread = 25000;

    const auto generate = [] (std::vector<uuid>& batch)
    {
        for (int i = 0; i < perThread; ++i)
            batch.push_back (uuid::Generatev4());
    };

    // There is one vector per thread, each touched only by its own thread, so the threads share
    // nothing but Generatev4 itself.
    std::vector<std::vector<uuid>> batches (threadCount);
    {
        // jthread joins on destruction, so leaving this inner scope waits for every generator
        // before the batches are read.
        std::vector<std::jthread> threads;

        for (auto& batch : batches)
            threads.emplace_back (generate, std::ref (batch));
    }

    // std::set compares with operator<, so two identifiers count as one only when neither orders
    // before the other.
    std::set<uuid> distinct;
    // Starts from the default identifier, which the expected result takes to be all zero, and
    // gathers by OR every bit set in any identifier.
    uuid anyBitSet;
    // Starts from all ones and keeps, by AND, only the bits set in every identifier.
    uuid everyBitSet { "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF" };

    for (const auto& batch : batches)
    {
        for (const auto& id : batch)
        {
            const auto text = id.ToString (false);
            // Index 14 is the first digit of the third group, the version nibble, which must be 4.
            ASSERT_EQ (text[14], '4') << text;
            // Index 19 opens the fourth group; 8, 9, A or B means the two top variant bits are 1
            // then 0.
            ASSERT_NE (std::string ("89AB").find (text[19]), std::string::npos) << text;

            distinct.insert (id);

            anyBitSet.timeLow |= id.timeLow;
            anyBitSet.timeMid |= id.timeMid;
            anyBitSet.timeHiAndVersion |= id.timeHiAndVersion;
            everyBitSet.timeLow &= id.timeLow;
            everyBitSet.timeMid &= id.timeMid;
            everyBitSet.timeHiAndVersion &= id.timeHiAndVersion;

            for (std::size_t i = 0; i < id.clockSeqAndNode.size(); ++i)
            {
                anyBitSet.clockSeqAndNode[i] |= id.clockSeqAndNode[i];
                everyBitSet.clockSeqAndNode[i] &= id.clockSeqAndNode[i];
            }
        }
    }

    // Any repeat among the 100000 identifiers would shrink the set.
    EXPECT_EQ (distinct.size(), std::size_t { threadCount * perThread });

    // Apart from the six version and variant bits, every bit is seen both set and clear.
    EXPECT_EQ (anyBitSet.ToString (false), "FFFFFFFF-FFFF-4FFF-BFFF-FFFFFFFFFFFF");
    // The AND keeps only the 4 of the version digit and the 8 of the variant. The OR shows 4 and B
    // in those places, so the version's other three bits and the variant's second bit are never
    // set.
    EXPECT_EQ (everyBitSet.ToString (false), "00000000-0000-4000-8000-000000000000");
}

} // namespace uuid_tests
} // namespace
