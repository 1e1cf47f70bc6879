#include "FontData.h"

#include <juce_core/system/juce_TargetPlatform.h>

#if JUCE_LINUX || JUCE_BSD
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

bool FontData::canLoad (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes < 12)
        return false;

#if JUCE_LINUX || JUCE_BSD
    FT_Library library = nullptr;

    if (FT_Init_FreeType (&library) != 0)
        return false;

    FT_Face face = nullptr;
    auto loadable = FT_New_Memory_Face (library, static_cast<const FT_Byte*> (data), (FT_Long) numBytes, 0, &face) == 0;

    // JUCE falls back to the first character map when there is no Unicode one.
    if (loadable)
    {
        loadable = face->num_charmaps > 0 && face->charmaps != nullptr;
        FT_Done_Face (face);
    }

    FT_Done_FreeType (library);
    return loadable;
#else
    // Core Text reports data it cannot use instead of crashing.
    return true;
#endif
}
