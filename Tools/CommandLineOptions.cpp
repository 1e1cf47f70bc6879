/*
 * Turns argv into a mode, bundle files, audio settings and script commands, stopping at the first
 * problem so that getError() holds exactly one message. The constructor reads the mode word first,
 * then walks the remaining arguments, where options and bare paths may come in any order. Paths
 * become files relative to the current working directory only after every argument has parsed.
 * getFormat uses the forced format the constructor stored, and getHelpText returns the usage text.
 */
#include "CommandLineOptions.h"

// argv[0] is the program's own path, so arguments are taken from index 1 and decoded as UTF-8.
CommandLineOptions::CommandLineOptions (int argc, char** argv)
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // No arguments, or a help flag anywhere, leaves mode at its default help with an empty error,
    // so isValid() is true and no bundle is needed. Example: "session x.vst3 -h" is help, not a
    // session.
    if (args.isEmpty() || args.contains ("--help") || args.contains ("-h") || args[0] == "help")
        return;

    // Only the first argument can name the mode: "x.vst3 info" fails here with "unknown mode
    // 'x.vst3'".
    if (args[0] == "info")
        mode = Mode::info;
    else if (args[0] == "session")
        mode = Mode::session;
    else
    {
        error = "unknown mode '" + args[0] + "' (expected info or session)";
        return;
    }

    // Kept as strings and turned into files only once the whole command line has parsed, so any
    // error returns with bundles still empty.
    juce::StringArray bundlePaths;
    juce::String script;
    // Stays a default-constructed File unless --script-file is given; the end of the constructor
    // tests for that.
    juce::File scriptFile;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // An option in last place has no value, so it fails every option branch and lands in the
        // "--" branch as unknown or incomplete, e.g. "info a.vst3 --rate".
        const auto hasValue = i + 1 < args.size();

        if (arg == "--rate" && hasValue)
        {
            // getDoubleValue gives 0 for text that holds no number, so "--rate abc" is caught by
            // the positive check below.
            sampleRate = args[++i].getDoubleValue();

            if (sampleRate <= 0.0)
                error = "--rate needs a positive number";
        }
        else if (arg == "--block" && hasValue)
        {
            // As with --rate, "--block x" reads as 0 and is rejected; a negative size is rejected
            // too.
            blockSize = args[++i].getIntValue();

            if (blockSize <= 0)
                error = "--block needs a positive number";
        }
        else if (arg == "--format" && hasValue)
        {
            // Set before the value is checked, but a bad value sets error and the constructor
            // returns, so a valid result never has the flag without a parsed format.
            hasForcedFormat = true;

            // A false return from parseFormat is the only failure here; forcedFormat is passed by
            // name so the parsed format lands in the member.
            if (! PluginLoader::parseFormat (args[++i], forcedFormat))
                error = "--format needs vst3 or lv2";
        }
        else if (arg == "--script" && hasValue && mode == Mode::session)
        {
            // Accepted only in session mode: under info, --script fails this test and is rejected
            // by the "--" branch below. Given twice, only the last value is kept.
            script = args[++i];
        }
        else if (arg == "--script-file" && hasValue && mode == Mode::session)
        {
            // Resolved against the working directory and checked now, so a missing file fails the
            // command line. Given twice, only the last file is read.
            scriptFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[++i]);

            if (! scriptFile.existsAsFile())
                error = "cannot read the script file '" + scriptFile.getFullPathName() + "'";
        }
        else if (arg.startsWith ("--"))
        {
            // Reached by unknown options, by known ones that lack a value, and by the script
            // options outside session mode.
            error = "unknown or incomplete option '" + arg + "'";
        }
        else if (bundlePaths.isEmpty() || mode == Mode::session)
        {
            // info takes exactly one bundle path; session takes any number, kept in command-line
            // order so that create's bundle index follows it.
            bundlePaths.add (arg);
        }
        else
        {
            // A second bare argument in info mode, e.g. "info a.vst3 b.lv2".
            error = "unexpected argument '" + arg + "'";
        }

        // Parsing stops at the first error, so later arguments are never examined and the first
        // message is the one kept.
        if (error.isNotEmpty())
            return;
    }

    // Also reached by a command line of options only, such as "session --rate 48000"; there is no
    // default bundle.
    if (bundlePaths.isEmpty())
    {
        error = "missing the path of the .vst3 or .lv2 bundle";
        return;
    }

    for (const auto& path : bundlePaths)
        bundles.add (juce::File::getCurrentWorkingDirectory().getChildFile (path));

    // fromTokens splits at ';' but keeps double-quoted text as one token, so a ';' inside quotes
    // stays in its command. Tokens keep their surrounding spaces and may be empty, as in "a;;b";
    // the reader trims each command and skips empty ones.
    scriptCommands = juce::StringArray::fromTokens (script, ";", "\"");

    // One command per line, as on stdin: a ';' in a line is not a separator.
    if (scriptFile != juce::File())
        scriptCommands.addArray (juce::StringArray::fromLines (scriptFile.loadFileAsString()));
}

// A forced format applies to every bundle at once; without --format, a session can mix formats
// because each bundle is judged on its own.
PluginLoader::Format CommandLineOptions::getFormat (const juce::File& bundle) const
{
    return hasForcedFormat ? forcedFormat : PluginLoader::formatForBundle (bundle);
}

// The text is a raw string literal, returned verbatim: its line breaks and indentation are what
// the reader sees, and its quotes need no escaping.
juce::String CommandLineOptions::getHelpText()
{
    // The defaults stated here repeat the initializers of sampleRate and blockSize in the header,
    // and the process limits repeat checks made elsewhere; change the text with them.
    return R"(relay-host: loads a VST3 or LV2 bundle through JUCE's VST3 or LV2 hosting, for tests and demos.

Usage:
  relay-host info BUNDLE [--rate R] [--block B] [--format vst3|lv2]
  relay-host session BUNDLE [BUNDLE...] [--rate R] [--block B] [--format vst3|lv2] [--script "cmd; cmd; ..."]
                     [--script-file FILE]
  relay-host --help

Defaults: --rate 44100, --block 1024. A bundle whose path ends in .lv2 is hosted as LV2 (JUCE's LV2PluginFormat,
the plug-in found by the URI its manifest.ttl declares), any other as VST3; --format forces one for all.
A session may load several bundles into its one process (a VST3 and an LV2 build side by side, say). Standard output carries only JSON, one object per line; whatever the
plug-in prints goes to stderr with the host's own diagnostics. Exit code 0 on success, 1 on a load failure,
2 on a bad command line.

info
  Scans the bundle (findAllTypesForFile of VST3PluginFormat or LV2PluginFormat), creates the first class it
  offers, checks bus layouts while the instance is inactive, then prepares it and prints one JSON object:
    ok, bundle, name, descriptiveName, manufacturerName, category, version, pluginFormatName, uniqueId,
    deprecatedUid, fileOrIdentifier, isInstrument, numInputChannels, numOutputChannels (from the description),
    sampleRate, blockSize,
    inputBuses, outputBuses: [{name, numChannels, enabled, layout}] (layout = JUCE's channel set description),
    layouts: {stereoInStereoOut, monoInMonoOut, monoInStereoOut, surround51InOut} (true = accepted),
    totalNumInputChannels, totalNumOutputChannels,
    acceptsMidi, producesMidi, isMidiEffect, supportsMPE, numPrograms, currentProgram, programName0,
    tailLengthSeconds (JUCE's value, from the VST3 tail in samples), vst3TailSamples (the raw
    IAudioProcessor::getTailSamples, 4294967295 = infinite), latencySamples, hasEditor, stateSize,
    numParameters (including JUCE's MIDI CC proxies), parameterNames (the first 16),
    subCategories (the factory's, else the description's category), classCategory, classVendor, classVersion,
    sdkVersion, cid, classFlags,
    factory: {vendor, url, email, flags, classes: [{name, category, subCategories, vendor, version,
    sdkVersion, cid, classFlags, cardinality}]} when the module's factory can be queried.
  Doubles are printed so that they read back exactly (shortest round-trip form); NaN and infinities, which JSON
  lacks, are printed as the strings "nan", "inf" and "-inf". On failure: {"ok":false,"error":...}.

session
  Runs the JUCE message loop on the main thread. Commands come first from --script (separated by ';'), then
  from --script-file (one per line), then from stdin, one per line, until 'quit' or end of input (end of input
  quits silently). Empty lines and lines starting with '#' are ignored. Each command is run on the message
  thread and answered by exactly one JSON line {"cmd":FIRST_WORD,"ok":true|false,...}; a failure carries
  "error". Only `process ... blocks` writes other lines, all of them before its answer. The next command is
  read only when the previous one has been answered. Instances are numbered 0, 1, 2... in creation order; a
  destroyed index stays empty.

  create [B]              new instance of bundle B (0-based, in command-line order; 0 by default), prepared with prepareToPlay(rate, block) after a stereo
                          setPlayConfigDetails. -> index, name, format ("VST3"|"LV2"), stereo (the stereo request held),
                          numInputChannels, numOutputChannels, sampleRate, blockSize, ms
  prepare I RATE BLOCK    releaseResources then prepareToPlay again. -> index, sampleRate, blockSize
  editor open I           createEditorIfNeeded, shown in a visible DocumentWindow. Needs an X display;
                          without one -> ok=false. -> index, action, width, height, ms
  editor close I          deletes the window and the editor. -> index, action, ms
  editor reopen I         close (if open) then open. -> as open
  editor size I           current editor size. -> index, action, open, width, height
  destroy I               closes the editor, releases and deletes the instance. -> index, ms
  state I [hex]           getStateInformation. -> index, size, hash (FNV-1a 64, hex), and hex with 'hex'
  setstate I HEX          setStateInformation with the bytes (use '-' for none). -> index, size
  transport I play|stop   sets the playing flag of the instance's play head. -> index, playing, position
  positions I every|changes
                          every: the play head reports a position in every block (the default). changes: only
                          in the first block after the mode is chosen and in blocks whose playing flag differs
                          from the one it last reported; in the others it reports none (nullopt), so JUCE's LV2
                          hosting sends no time:Position then, as LV2 hosts that send positions only on a
                          change do. (JUCE's VST3 hosting reads none as "not playing".)
                          -> index, positions
  process I N [fast|realtime] [play FROM:TO]... [bypass FROM:TO]... [offline] [ramp] [blocks] [dump FILE]
            [period P]
                          renders N blocks (1..1000000) of the instance's block size on a separate "audio"
                          thread while the message loop keeps running; answers once all are done.
                          Input, channel c, sample k (k counts from 0 over the instance's life, so consecutive
                          runs continue the signal):
                            0.5 * sin(2*pi * f_c * k / rate), f_c = 440 Hz * (c + 1).
                          The play head reports 120 bpm, 4/4, and a position that advances only while playing.
                          Options, in any order:
                            fast          as fast as possible (the default).
                            realtime      block k of the run is due at start + k*block/rate; the thread sleeps
                                          until then, and not at all when it is late.
                            play FROM:TO  the play head reports playing for blocks FROM..TO-1 of this run
                                          (0-based) and stopped for the others; may be repeated. Without it
                                          every block uses the `transport` flag, which the run leaves as it was.
                            bypass FROM:TO  blocks FROM..TO-1 of this run are bypassed: the plug-in's bypass
                                          parameter is 1 for them and 0 for the others, as a DAW's bypass
                                          button sets it; may be repeated.
                            offline       setNonRealtime(true) for the run, setNonRealtime(false) after it.
                            ramp          feeds (k mod 2^23) / 2^23 on channel 0 and its negation on the others
                                          instead of the sines: each sample tells its own k, exactly.
                            blocks        before the answer, one line per block:
                                          {"event":"block","index":K,"playing":BOOL,"output":"passed"|"silent"|
                                          "other","endedAtMs":T}: passed = every output sample of every channel
                                          bit-identical to the input, silent = every output sample == 0, other =
                                          anything else; T = when processBlock returned, on the monotonic clock of
                                          juce::Time::getMillisecondCounterHiRes (the same in every process).
                            dump FILE     writes this run's stereo input (all blocks, in order) to FILE as a
                                          32-bit IEEE float WAV (juce::WavAudioFormat, the instance's rate),
                                          bit-exact; at most 67108864 samples per channel.
                            period P      blocks of P samples (1 up to the prepared block size) instead: the
                                          prepared size is then only a bound, as an LV2 host's is.
                          -> index, mode ("fast"|"realtime"), offline, dumped (FILE's full path, with dump),
                          blocks, samples (per channel), ms, peak:[per channel], rms:[per channel],
                          sum:[per channel], nonFinite (count), hash (FNV-1a 64 over the output floats' bits,
                          hex), midiOut (events the plug-in produced), passedBlocks, silentBlocks, otherBlocks,
                          playingBlocks, maxLateMs (realtime: the most a block started after it was due; else 0), maxBlockMs
                          (the longest processBlock call, wall time), maxUnpreemptedBlockMs (the longest one
                          during which the scheduler did not preempt the thread), waitingBlocks (calls during
                          which the thread blocked: a voluntary context switch), playing (the
                          transport flag after the run), position (samples after the run), dumpedSamples
                          (with dump: samples per channel written).
  sleep MS                waits while the message loop keeps running. -> ms
  screenshot FILE [I]     writes the X display's root window (all visible windows' real pixels, including
                          embedded plug-in editors) as a PNG; with I, only instance I's editor. -> file, width, height
  list                    -> instances: [{index, name, format, editorOpen, processing}]
  quit                    closes editors, destroys instances, stops the loop. -> {"cmd":"quit","ok":true}

  Under Xvfb, start the display first (Xvfb :57 -screen 0 1280x800x24 &) and set DISPLAY=:57.
)";
}
