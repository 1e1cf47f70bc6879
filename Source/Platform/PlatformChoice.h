#pragma once

#include <juce_core/juce_core.h>

/*
    Which platform's choices the platform layer makes: its folders, the standalone
    application's path and launch, where the shared memory object lives.

    It follows JUCE_MAC unless the build sets it. Those choices need no Apple headers, so a
    Linux build can set QUORVIA_PLATFORM_MACOS=1 to compile and check the macOS ones; the few
    lines that do need Apple's headers stay behind __APPLE__.
*/
#ifndef QUORVIA_PLATFORM_MACOS
#if JUCE_MAC
#define QUORVIA_PLATFORM_MACOS 1
#else
#define QUORVIA_PLATFORM_MACOS 0
#endif
#endif
