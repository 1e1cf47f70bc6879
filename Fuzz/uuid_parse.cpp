// Parses arbitrary text as an identifier through both overloads and checks that they agree,
// that the parse depends only on the text's start, and that printed text parses back.

#include "FuzzSupport.h"

#include "Logic/Text/Uuid.h"

using uuidxx::uuid;

namespace
{
// "{" + 8-4-4-4-12: a parse never looks past this many characters.
constexpr size_t longestText = 38;

void checkRoundTrip (const uuid& id)
{
    for (const auto withBraces : { false, true })
    {
        const auto printed = id.ToString (withBraces);

        FuzzSupport::check (printed.size() == (withBraces ? 38u : 36u), "printed text has the wrong length");
        FuzzSupport::check (uuid::FromString (printed) == id, "printed text parses to another identifier");
        FuzzSupport::check (uuid::FromString (printed.c_str()) == id, "printed text parses to another identifier (pointer)");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const std::string text (reinterpret_cast<const char*> (data), size);

    const auto fromString = uuid::FromString (text);
    const auto fromPointer = uuid::FromString (text.c_str());

    // The pointer overload sees the text up to its first zero byte.
    FuzzSupport::check (fromPointer == uuid::FromString (std::string (text.c_str())), "the overloads disagree");
    FuzzSupport::check (uuid (text) == fromString && uuid (text.c_str()) == fromPointer, "a constructor disagrees with FromString");
    FuzzSupport::check (uuid::FromString (text.substr (0, longestText)) == fromString, "the parse looked past the identifier");
    FuzzSupport::check ((fromString <=> fromPointer == 0) == (fromString == fromPointer), "ordering disagrees with equality");

    checkRoundTrip (fromString);
    checkRoundTrip (fromPointer);
    return 0;
}
