// The out-of-line parts of juce_audio_devices' callback and device base classes, so that the
// tests can drive quorvia's AudioPlayback directly without building the whole module (and its
// ALSA back end) into the test program.
#include <juce_audio_devices/juce_audio_devices.h>

#include <juce_audio_devices/audio_io/juce_AudioIODevice.cpp>
