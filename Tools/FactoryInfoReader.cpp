/*
 * Opens a VST3 bundle's Linux module, calls its exported factory entry point, and copies what the
 * factory says about itself and about each class into plain JUCE strings and ints. The fixed-size
 * char fields are cut at their first nul or at the end of their array, and class IDs are turned
 * into hex text. Interfaces are held in a small releasing holder that is declared after the
 * library, so they are released before the library closes when read returns.
 */
#include "FactoryInfoReader.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <cstring>

namespace
{
// strnlen stops at the array's size, so a field filled to the end without a nul is still read
// within bounds.
template <size_t size>
juce::String fromFixedString (const char (&text)[size])
{
    return juce::String::fromUTF8 (text, (int) strnlen (text, size));
}

juce::String cidToString (const Steinberg::TUID cid)
{
    // Every byte of the TUID becomes two uppercase hex digits, with no separators between groups.
    return juce::String::toHexString (cid, (int) sizeof (Steinberg::TUID), 0).toUpperCase();
}

/** Holds one reference to a COM-style interface and releases it. */
template <typename Interface>
struct ReleasingPtr
{
    explicit ReleasingPtr (Interface* p = nullptr)
        : object (p)
    {
    }
    ~ReleasingPtr()
    {
        if (object != nullptr)
            object->release();
    }

    Interface* object;

    // It cannot be copied, so each held reference is released exactly once.
    JUCE_DECLARE_NON_COPYABLE (ReleasingPtr)
};
} // namespace

const Vst3ClassInfo* Vst3FactoryInfo::findAudioModuleClass() const
{
    // The category is compared as an exact string, and the first match in factory order wins.
    for (const auto& c : classes)
        if (c.category == "Audio Module Class")
            return &c;

    return nullptr;
}

juce::File FactoryInfoReader::findModuleFile (const juce::File& bundle)
{
    const auto contents = bundle.getChildFile ("Contents");
    const auto soName = bundle.getFileNameWithoutExtension() + ".so";
    // x86_64-linux is tried first. Otherwise the first *-linux folder directly under Contents that
    // holds the .so is used. For example, a bundle named Foo.vst3 is first searched for
    // Contents/x86_64-linux/Foo.so.
    const auto preferred = contents.getChildFile ("x86_64-linux").getChildFile (soName);

    if (preferred.existsAsFile())
        return preferred;

    for (const auto& folder : contents.findChildFiles (juce::File::findDirectories, false, "*-linux"))
        if (folder.getChildFile (soName).existsAsFile())
            return folder.getChildFile (soName);

    // A default File means nothing was found, and read compares against it.
    return {};
}

std::optional<Vst3FactoryInfo> FactoryInfoReader::read (const juce::File& bundle, juce::String& error)
{
    const auto moduleFile = findModuleFile (bundle);

    if (moduleFile == juce::File())
    {
        error = "no module (.so) inside " + bundle.getFullPathName();
        return std::nullopt;
    }

    juce::DynamicLibrary library;

    if (! library.open (moduleFile.getFullPathName()))
    {
        error = "cannot open " + moduleFile.getFullPathName();
        return std::nullopt;
    }

    auto getFactory = reinterpret_cast<GetFactoryProc> (library.getFunction ("GetPluginFactory"));

    if (getFactory == nullptr)
    {
        error = "the module exports no GetPluginFactory";
        return std::nullopt;
    }

    // GetPluginFactory hands out a reference that is ours to release.
    ReleasingPtr<Steinberg::IPluginFactory> factory (getFactory());

    if (factory.object == nullptr)
    {
        error = "GetPluginFactory returned nothing";
        return std::nullopt;
    }

    Vst3FactoryInfo result;
    Steinberg::PFactoryInfo factoryInfo;

    // If getFactoryInfo fails, vendor, url, email and flags keep their defaults and reading goes
    // on.
    if (factory.object->getFactoryInfo (&factoryInfo) == Steinberg::kResultOk)
    {
        result.vendor = fromFixedString (factoryInfo.vendor);
        result.url = fromFixedString (factoryInfo.url);
        result.email = fromFixedString (factoryInfo.email);
        result.flags = (int) factoryInfo.flags;
    }

    Steinberg::IPluginFactory2* factory2Raw = nullptr;
    // When the factory lacks IPluginFactory2, the pointer stays null and every class falls back to
    // PClassInfo below.
    factory.object->queryInterface (Steinberg::IPluginFactory2_iid, reinterpret_cast<void**> (&factory2Raw));
    ReleasingPtr<Steinberg::IPluginFactory2> factory2 (factory2Raw);

    const auto numClasses = factory.object->countClasses();

    for (Steinberg::int32 i = 0; i < numClasses; ++i)
    {
        Vst3ClassInfo info;
        Steinberg::PClassInfo2 info2;

        if (factory2.object != nullptr && factory2.object->getClassInfo2 (i, &info2) == Steinberg::kResultOk)
        {
            info.name = fromFixedString (info2.name);
            info.category = fromFixedString (info2.category);
            info.subCategories = fromFixedString (info2.subCategories);
            info.vendor = fromFixedString (info2.vendor);
            info.version = fromFixedString (info2.version);
            info.sdkVersion = fromFixedString (info2.sdkVersion);
            info.cid = cidToString (info2.cid);
            info.classFlags = (int) info2.classFlags;
            info.cardinality = (int) info2.cardinality;
        }
        else
        {
            Steinberg::PClassInfo basic;

            // A class whose basic info can't be read is skipped, so positions in result.classes
            // can differ from the factory's class indices.
            if (factory.object->getClassInfo (i, &basic) != Steinberg::kResultOk)
                continue;

            // PClassInfo carries no subcategories, vendor, versions or class flags, so those
            // fields stay empty or zero.
            info.name = fromFixedString (basic.name);
            info.category = fromFixedString (basic.category);
            info.cid = cidToString (basic.cid);
            info.cardinality = (int) basic.cardinality;
        }

        result.classes.push_back (info);
    }

    return result;
}
