/*
 * Fills one JSON object that describes a scanned bundle. describe writes JUCE's plug-in
 * description, then creates a temporary instance. While that instance is still unprepared it asks
 * which main-bus layouts the instance accepts. It then prepares the instance with a stereo request
 * and records its buses, MIDI flags, programs, tail, latency, state size and parameter names. For
 * VST3 it also reads tail samples and program lists straight from the component through JUCE's
 * extensions visitor, and adds what the module's factory reports. The instance is released and
 * deleted before describe returns true.
 */
#include "PluginInfoPrinter.h"

#include "FactoryInfoReader.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <optional>

namespace
{
// Caps only the names listed; numParameters still counts every parameter.
constexpr int maxParameterNames = 16;

/** The tail as the plug-in reports it across the VST3 boundary, in samples: JUCE's host turns it into seconds
    and clamps it, which hides values such as kInfiniteTail's neighbours or an overflowed conversion.
*/
std::optional<juce::uint32> readVst3TailSamples (juce::AudioPluginInstance& plugin)
{
    // Only the VST3 callback fills tail; for any other format it stays empty and describe writes
    // no vst3TailSamples key.
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());

            if (component == nullptr)
                return;

            Steinberg::Vst::IAudioProcessor* processor = nullptr;

            // queryInterface adds a reference to the interface it returns, which release below
            // gives back.
            if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) == Steinberg::kResultOk && processor != nullptr)
            {
                tail = (juce::uint32) processor->getTailSamples();
                processor->release();
            }
        }

        std::optional<juce::uint32> tail;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.tail;
}

/** The component's program lists as a VST3 host (and Steinberg's validator) reads them through
    IUnitInfo: JUCE's host only shows programs when there are more than one.
*/
struct Vst3ProgramLists
{
    // programsInFirst and firstProgramName stay 0 and empty when the first list cannot be read or
    // holds no programs.
    int count = 0;
    int programsInFirst = 0;
    juce::String firstProgramName;
};

std::optional<Vst3ProgramLists> readVst3ProgramLists (juce::AudioPluginInstance& plugin)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = static_cast<Steinberg::Vst::IComponent*> (client.getIComponentPtr());
            Steinberg::Vst::IUnitInfo* units = nullptr;

            // Without a component or IUnitInfo the result stays empty, and describe writes no
            // vst3Program keys.
            if (component == nullptr || component->queryInterface (Steinberg::Vst::IUnitInfo_iid, reinterpret_cast<void**> (&units)) != Steinberg::kResultOk || units == nullptr)
                return;

            Vst3ProgramLists lists;
            lists.count = units->getProgramListCount();
            Steinberg::Vst::ProgramListInfo info {};

            // Only list 0 is examined; getProgramName takes that list's id, not its index.
            if (lists.count > 0 && units->getProgramListInfo (0, info) == Steinberg::kResultOk)
            {
                lists.programsInFirst = info.programCount;
                Steinberg::Vst::String128 name {};

                // String128 is a zero-filled UTF-16 array, so the text ends at the first zero the
                // plug-in did not overwrite.
                if (info.programCount > 0 && units->getProgramName (info.id, 0, name) == Steinberg::kResultOk)
                    lists.firstProgramName = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name)));
            }

            // Gives back the reference that queryInterface added.
            units->release();
            result = lists;
        }

        std::optional<Vst3ProgramLists> result;
    };

    Visitor visitor;
    plugin.getExtensions (visitor);
    return visitor.result;
}

void addDescription (JsonObject& json, const juce::PluginDescription& d)
{
    json.setString ("name", d.name)
        .setString ("descriptiveName", d.descriptiveName)
        .setString ("manufacturerName", d.manufacturerName)
        .setString ("category", d.category)
        .setString ("version", d.version)
        .setString ("pluginFormatName", d.pluginFormatName)
        .setInt ("uniqueId", d.uniqueId)
        .setInt ("deprecatedUid", d.deprecatedUid)
        .setString ("fileOrIdentifier", d.fileOrIdentifier)
        .setBool ("isInstrument", d.isInstrument)
        .setInt ("numInputChannels", d.numInputChannels)
        .setInt ("numOutputChannels", d.numOutputChannels);
}

// Each bus becomes a describeBus object, a null bus is skipped, and a side with no buses gives [].
juce::String describeBuses (juce::AudioProcessor& plugin, bool isInput)
{
    juce::StringArray buses;

    for (int i = 0; i < plugin.getBusCount (isInput); ++i)
        if (auto* bus = plugin.getBus (isInput, i))
            buses.add (PluginInfoPrinter::describeBus (*bus).toString());

    return JsonObject::makeArray (buses);
}

/** Asks whether the main buses could take these sets; only meaningful while the instance is inactive, when
    JUCE passes the question on to the plug-in's setBusArrangements.
*/
bool acceptsLayout (juce::AudioProcessor& plugin, const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    // Starts from the current layout, so buses other than the main ones keep their sets in the
    // question.
    auto layout = plugin.getBusesLayout();

    // A missing main bus only matches a disabled set; all four layouts asked for below have an
    // enabled input, so a plug-in with no input bus reports false for each.
    if (! layout.inputBuses.isEmpty())
        layout.inputBuses.getReference (0) = in;
    else if (! in.isDisabled())
        return false;

    if (! layout.outputBuses.isEmpty())
        layout.outputBuses.getReference (0) = out;
    else if (! out.isDisabled())
        return false;

    return plugin.checkBusesLayoutSupported (layout);
}

void addFactory (JsonObject& json, const juce::File& bundle, const juce::PluginDescription& description)
{
    juce::String error;
    // When the factory cannot be read, subCategories falls back to JUCE's category and
    // factoryError holds the reason; no factory object is written.
    const auto factory = FactoryInfoReader::read (bundle, error);

    if (! factory.has_value())
    {
        json.setString ("subCategories", description.category);
        json.setString ("factoryError", error);
        return;
    }

    juce::StringArray classes;

    // Every class in the factory is listed, not just the audio module.
    for (const auto& c : factory->classes)
    {
        classes.add (JsonObject()
                         .setString ("name", c.name)
                         .setString ("category", c.category)
                         .setString ("subCategories", c.subCategories)
                         .setString ("vendor", c.vendor)
                         .setString ("version", c.version)
                         .setString ("sdkVersion", c.sdkVersion)
                         .setString ("cid", c.cid)
                         .setInt ("classFlags", c.classFlags)
                         .setInt ("cardinality", c.cardinality)
                         .toString());
    }

    // Class-level keys come from the audio module class; without one, subCategories again falls
    // back to JUCE's category.
    if (const auto* main = factory->findAudioModuleClass())
    {
        json.setString ("subCategories", main->subCategories)
            .setString ("classCategory", main->category)
            .setString ("classVendor", main->vendor)
            .setString ("classVersion", main->version)
            .setString ("sdkVersion", main->sdkVersion)
            .setString ("cid", main->cid)
            .setInt ("classFlags", main->classFlags);
    }
    else
    {
        json.setString ("subCategories", description.category);
    }

    json.setObject ("factory", JsonObject()
                                   .setString ("vendor", factory->vendor)
                                   .setString ("url", factory->url)
                                   .setString ("email", factory->email)
                                   .setInt ("flags", factory->flags)
                                   .setRaw ("classes", JsonObject::makeArray (classes)));
}
} // namespace

JsonObject PluginInfoPrinter::describeBus (const juce::AudioProcessor::Bus& bus)
{
    const auto set = bus.getCurrentLayout();

    return JsonObject()
        .setString ("name", bus.getName())
        .setInt ("numChannels", bus.getNumberOfChannels())
        .setBool ("enabled", bus.isEnabled())
        .setString ("layout", set.getDescription());
}

bool PluginInfoPrinter::describe (PluginLoader& loader, double sampleRate, int blockSize, JsonObject& json)
{
    // ok goes in first and is overwritten in place on failure, so it stays the first key either
    // way.
    json.setBool ("ok", true).setString ("bundle", loader.getBundle().getFullPathName());

    const auto& description = loader.getDescription();
    addDescription (json, description);

    juce::String error;
    auto plugin = loader.createInstance (sampleRate, blockSize, error);

    // On failure the object still holds bundle and the description keys.
    if (plugin == nullptr)
    {
        json.setBool ("ok", false).setString ("error", error);
        return false;
    }

    json.setDouble ("sampleRate", sampleRate).setInt ("blockSize", blockSize);

    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto surround = juce::AudioChannelSet::create5point1();

    // These questions are asked before prepareToPlay below, while the instance is still inactive.
    json.setObject ("layouts", JsonObject()
                                   .setBool ("stereoInStereoOut", acceptsLayout (*plugin, stereo, stereo))
                                   .setBool ("monoInMonoOut", acceptsLayout (*plugin, mono, mono))
                                   .setBool ("monoInStereoOut", acceptsLayout (*plugin, mono, stereo))
                                   .setBool ("surround51InOut", acceptsLayout (*plugin, surround, surround)));

    // The same stereo request HostedInstance::configureStereoAndPrepare makes, applied before
    // prepareToPlay.
    const auto numIns = plugin->getBusCount (true) > 0 ? 2 : 0;
    const auto numOuts = plugin->getBusCount (false) > 0 ? 2 : 0;
    plugin->setPlayConfigDetails (numIns, numOuts, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    json.setRaw ("inputBuses", describeBuses (*plugin, true))
        .setRaw ("outputBuses", describeBuses (*plugin, false))
        .setInt ("totalNumInputChannels", plugin->getTotalNumInputChannels())
        .setInt ("totalNumOutputChannels", plugin->getTotalNumOutputChannels())
        .setBool ("acceptsMidi", plugin->acceptsMidi())
        .setBool ("producesMidi", plugin->producesMidi())
        .setBool ("isMidiEffect", plugin->isMidiEffect())
        .setBool ("supportsMPE", plugin->supportsMPE())
        .setInt ("numPrograms", plugin->getNumPrograms())
        .setInt ("currentProgram", plugin->getCurrentProgram())
        .setString ("programName0", plugin->getNumPrograms() > 0 ? plugin->getProgramName (0) : juce::String())
        .setDouble ("tailLengthSeconds", plugin->getTailLengthSeconds());

    if (const auto tailSamples = readVst3TailSamples (*plugin))
        json.setInt ("vst3TailSamples", (juce::int64) *tailSamples);

    if (const auto programs = readVst3ProgramLists (*plugin))
        json.setInt ("vst3ProgramLists", programs->count)
            .setInt ("vst3ProgramsInFirstList", programs->programsInFirst)
            .setString ("vst3FirstProgramName", programs->firstProgramName);

    json
        .setInt ("latencySamples", plugin->getLatencySamples())
        .setBool ("hasEditor", plugin->hasEditor());

    // Only the size of the state is reported, not its content.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    json.setInt ("stateSize", (juce::int64) state.getSize());

    // JUCE's VST3 wrapper adds some two thousand MIDI CC proxy parameters after the plug-in's own ones.
    juce::StringArray parameterNames;

    // Every parameter is visited, but only the first maxParameterNames names, each capped at 128
    // characters, are quoted into the array.
    for (auto* parameter : plugin->getParameters())
        if (parameterNames.size() < maxParameterNames)
            parameterNames.add (JsonObject::quote (parameter->getName (128)));

    json.setInt ("numParameters", plugin->getParameters().size())
        .setRaw ("parameterNames", JsonObject::makeArray (parameterNames));

    // The factory is a VST3 module's; an LV2 bundle describes itself in its Turtle files.
    if (loader.getFormat() == PluginLoader::Format::vst3)
        addFactory (json, loader.getBundle(), description);

    // Pairs with the prepareToPlay above before the instance is deleted.
    plugin->releaseResources();
    plugin.reset();
    return true;
}
