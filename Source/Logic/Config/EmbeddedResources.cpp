#include "Logic/Config/EmbeddedResources.h"

#include <BinaryData.h>

void EmbeddedResources::forEach (const juce::String& kind, const Visitor& visit)
{
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const auto* name = BinaryData::namedResourceList[i];

        juce::StringArray tokens;
        tokens.addTokens (name, "_", "");

        if (! tokens[1].equalsIgnoreCase (kind))
            continue;

        int size = 0;

        // Every block is followed by a zero byte, so text resources read as C strings too.
        if (const auto* data = BinaryData::getNamedResource (name, size))
            visit (tokens[0], data, size);
    }
}
