# QuorviaJuceApp: JUCE's modules compiled once for the application configuration, which
# quorvia, relay-host and the macOS platform tests share. The plug-in's configuration is its
# shared code (QuorviaRelay), which compiles the modules with the plug-in's definitions.
#
# The modules are linked PRIVATE, so their sources are compiled here and nowhere else; the
# definitions and include folders the modules give are passed on to every consumer, so our code
# sees JUCE's classes exactly as the compiled modules do. The set is the union of what the
# programs need: relay-host hosts VST3 and LV2 plug-ins (only builds that make relay-host compile
# the hosting module); quorvia plays through ALSA or JACK (JUCE loads libjack.so.0 when the JACK
# type is scanned); both write WAV only, so Debian's JUCE wants neither the system's Ogg Vorbis
# nor FLAC; nothing downloads, so no curl.

add_library (QuorviaJuceApp STATIC)

target_link_libraries (QuorviaJuceApp
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_devices
    PUBLIC
        juce::juce_recommended_config_flags)

if (QUORVIA_BUILD_TEST_HOST)
    target_link_libraries (QuorviaJuceApp PRIVATE juce::juce_gui_extra juce::juce_audio_processors)
    target_compile_definitions (QuorviaJuceApp PRIVATE
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_AU=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=1)
endif()

# Debian's JUCE decodes PNG and JPEG with the system's libraries (as juce_add_console_app links).
if (TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries (QuorviaJuceApp PRIVATE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

target_compile_definitions (QuorviaJuceApp
    PRIVATE
        ${QUORVIA_JUCE_DEFINITIONS}
        JUCE_STANDALONE_APPLICATION=1
        JUCE_USE_CURL=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_FLAC=0
        JUCE_JACK=1
        JUCE_JACK_CLIENT_NAME="quorvia"
    INTERFACE
        $<TARGET_PROPERTY:QuorviaJuceApp,COMPILE_DEFINITIONS>)

target_include_directories (QuorviaJuceApp INTERFACE $<TARGET_PROPERTY:QuorviaJuceApp,INCLUDE_DIRECTORIES>)

# JUCE's own warnings stay quiet.
set_property (SOURCE ${QUORVIA_JUCE_MODULE_SOURCES} APPEND PROPERTY COMPILE_OPTIONS -w)
