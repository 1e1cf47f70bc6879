// Builds views from arbitrary view descriptions, as the plug-in builds its editor, and
// paints them. An input that starts like JSON text is used as it is; any other input drives
// a small grammar over the description keys the component factory reads (the creators' own
// key tables), so that mutations reach the creators instead of dying in the JSON parser.

#include "FuzzSupport.h"

#include "Logic/Config/ConfigReader.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Events/MethodRepo.h"
#include "Logic/Factory/BuildContext.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/ViewManager.h"
#include "Logic/Styles/StyleManager.h"
#include "Logic/Text/JsonText.h"
#include "Views/ViewComponent.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace juce
{
// JUCE's own dispatcher of one message on Linux; the public loop that wraps it exists only
// when modal loops are permitted, which the plug-in does not need.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
/** A view with no behaviour of its own: only what the description builds. */
class FuzzView : public ViewComponent
{
public:
    void Initialize() override {}
    void BindData() override {}
};

//==============================================================================
using Kind = DescriptionKey::Kind;

// What the creators, the common attribute pass and the placement read: their own tables.
const std::vector<DescriptionKey>& getKeys()
{
    static const auto keys = ComponentManager::GetDescriptionKeys();
    return keys;
}

const char* const types[] = { "Text", "SVG", "Button", "Input", "Combo", "Container", "LoadingSpinner", "Unknown" };

// Names of components, icons, methods, style properties and the words attributes compare with.
const char* const words[] = {
    "A", "B", "A.x", "ProjectMenu", "ConnectionStatus", "Main", "Window", "a~b", "~", ".", "",
    "LogoShield", "Check", "CheckCircle", "Kelm", "X", "Play", "PrimaryTextColor", "ButtontBorderRadius",
    "InputBorderRadius", "TextErrorIcon", "Checkbox", "Password", "Require:A~B", "Require:", "Require:~",
    "ViewClose", "true", "false", "1", "0", "On", "Left", "Right", "Centered", "Top-Left", "BPM", "---",
    "<version>", "Button", "Input", "Container", "ui_component_lock~Input.A"
};

const char* const colours[] = { "#FFFFFF", "FF8A28", "#1D1734", "PrimaryTextColor", "PrimaryButtonColor",
                                "PrimaryBackgroundColor", "InputBorderOpacity", "", "#", "zz", "12345678901" };

const double numbers[] = { 0.0, 1.0, -1.0, 0.5, 12.5, 13.5, 24.0, 100.0, 375.0, 2000.0, -2000.0, 65535.0,
                           2147483647.0, -2147483648.0, 1.0e10, -1.0e10, 1.0e300, 1.0e-300 };

/** Writes a view description from the fuzzer's bytes. */
class DescriptionWriter
{
public:
    explicit DescriptionWriter (FuzzedDataProvider& source)
        : input (source)
    {
    }

    juce::var makeDocument()
    {
        auto* view = new juce::DynamicObject();
        view->setProperty ("Name", input.ConsumeIntegralInRange (0, 7) != 0 ? juce::var ("Main") : makeText());
        view->setProperty ("Type", input.ConsumeIntegralInRange (0, 7) != 0 ? juce::var ("Main") : makeText());
        view->setProperty ("Width", makeNumber());
        view->setProperty ("Height", makeNumber());
        view->setProperty ("BackgroundColor", makeColour());
        view->setProperty ("Resizeable-Vertical", input.ConsumeBool());
        view->setProperty ("Component", makeComponents (0));

        auto* document = new juce::DynamicObject();
        document->setProperty ("View", juce::var (view));
        return juce::var (document);
    }

private:
    static constexpr int maximumDepth = 4;
    static constexpr size_t maximumComponents = 8;
    static constexpr size_t maximumAttributes = 16;

    template <typename T, size_t size>
    const T& pick (const T (&table)[size])
    {
        return table[input.ConsumeIntegralInRange<size_t> (0, size - 1)];
    }

    template <typename T>
    const T& pick (const std::vector<T>& table)
    {
        return table[input.ConsumeIntegralInRange<size_t> (0, table.size() - 1)];
    }

    juce::var makeNumber()
    {
        switch (input.ConsumeIntegralInRange (0, 3))
        {
            case 0:
                return pick (numbers);
            case 1:
            {
                const auto value = input.ConsumeFloatingPoint<double>();
                return std::isfinite (value) ? value : 0.0;
            }
            case 2:
                return juce::String (input.ConsumeIntegralInRange (-100, 1000));
            default:
                return input.ConsumeIntegralInRange (-100, 1000);
        }
    }

    juce::var makeText()
    {
        if (input.ConsumeBool())
            return juce::String (pick (words));

        const auto text = input.ConsumeRandomLengthString (24);
        return juce::String::fromUTF8 (text.c_str(), (int) text.size());
    }

    juce::var makeColour() { return input.ConsumeBool() ? juce::var (juce::String (pick (colours))) : makeText(); }

    juce::var makePosition()
    {
        auto* position = new juce::DynamicObject();

        for (const auto* key : { "X", "Y", "Width", "Height" })
            if (input.ConsumeBool())
                position->setProperty (key, makeNumber());

        return juce::var (position);
    }

    juce::var makeGradient()
    {
        juce::Array<juce::var> stops;

        for (auto n = input.ConsumeIntegralInRange<size_t> (0, 6); n > 0; --n)
        {
            auto* stop = new juce::DynamicObject();
            stop->setProperty ("Color", makeColour());
            stop->setProperty ("Percentage", makeNumber());
            stops.add (juce::var (stop));
        }

        auto* gradient = new juce::DynamicObject();
        gradient->setProperty ("Color", stops);
        return juce::var (gradient);
    }

    juce::var makeIcon()
    {
        auto* icon = new juce::DynamicObject();
        icon->setProperty ("File", makeText());

        if (input.ConsumeBool())
            icon->setProperty ("File-Toggled", makeText());

        icon->setProperty ("Icon-Position", makePosition());
        icon->setProperty ("Font-Position", makePosition());
        return juce::var (icon);
    }

    juce::var makeMenu (int depth)
    {
        juce::Array<juce::var> entries;

        for (auto n = input.ConsumeIntegralInRange<size_t> (0, 4); n > 0; --n)
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("Text", makeText());

            if (input.ConsumeBool())
                entry->setProperty ("OnClick", makeText());

            if (depth < maximumDepth && input.ConsumeIntegralInRange (0, 3) == 0)
                entry->setProperty ("Menu-Item", makeMenu (depth + 1));

            entries.add (juce::var (entry));
        }

        return entries;
    }

    juce::var makeComponents (int depth)
    {
        juce::Array<juce::var> components;

        for (auto n = input.ConsumeIntegralInRange<size_t> (0, maximumComponents); n > 0 && input.remaining_bytes() > 0; --n)
            components.add (makeComponent (depth));

        return components;
    }

    juce::var makeComponent (int depth)
    {
        auto* component = new juce::DynamicObject();
        component->setProperty ("Type", juce::String (pick (types)));

        for (auto n = input.ConsumeIntegralInRange<size_t> (0, maximumAttributes); n > 0 && input.remaining_bytes() > 0; --n)
        {
            const auto& key = pick (getKeys());

            // Now and then a value of the wrong kind.
            const auto kind = input.ConsumeIntegralInRange (0, 15) == 0 ? (Kind) input.ConsumeIntegralInRange (0, (int) Kind::position)
                                                                        : key.kind;
            component->setProperty (key.name, makeValue (kind, depth));
        }

        return juce::var (component);
    }

    juce::var makeValue (Kind kind, int depth)
    {
        switch (kind)
        {
            case Kind::number:
                return makeNumber();
            case Kind::text:
                return makeText();
            case Kind::colour:
                return makeColour();
            case Kind::flag:
                return input.ConsumeBool();
            case Kind::components:
                return depth < maximumDepth ? makeComponents (depth + 1) : juce::var();
            case Kind::menu:
                return makeMenu (depth);
            case Kind::gradient:
                return makeGradient();
            case Kind::icon:
                return makeIcon();
            case Kind::position:
                return makePosition();
        }

        return {};
    }

    FuzzedDataProvider& input;
};

//==============================================================================
/** The application context of an editor, built once: UI bus, embedded styles and icons,
    component factory, settings and named methods. Released before JUCE shuts down. */
bool setUp()
{
    // Never shut down: JUCE's own function-level statics, created after this one, would be
    // destroyed before it and its shutdown would reach them.
    static const auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);

    // An empty configuration: the embedded resources, never a folder of the machine.
    ConfigReader::deleteInstance();

    // Buttons that remember their state read and write a settings file: this process's own.
    juce::PropertiesFile::Options options;
    options.applicationName = "QuorviaRelay";
    options.filenameSuffix = ".settings";
    options.folderName = FuzzSupport::getScratchFolder().getFullPathName();
    QvRepo::appProperties.setStorageParameters (options);

    QvRepo::eventManager = std::make_unique<EventManager>();
    QvRepo::styleManager = std::make_unique<StyleManager>();
    QvRepo::styleManager->ImportStyles();
    QvRepo::settingsManager = std::make_unique<std::map<juce::int64, int>>();
    QvRepo::componentManager = std::make_unique<ComponentManager> (QvRepo::makeBuildContext());
    QvRepo::componentManager->InitializeComponents();
    MethodRepo::Intialize();

    std::atexit ([]
                 { QvRepo::Cleanup(); });
    return true;
}

bool looksLikeJson (std::uint8_t first)
{
    // Object, array, blank or a byte-order mark.
    for (const auto c : { '{', '[', ' ', '\t', '\r', '\n', '\xef', '\xfe', '\xff' })
        if (first == (std::uint8_t) c)
            return true;

    return false;
}

/** A size a view can take: the description's number, within a sane range. */
int readSize (const juce::var& value)
{
    const auto number = (double) value;
    return std::isfinite (number) ? (int) juce::jlimit (0.0, 4096.0, number) : 0;
}

/** Paints the whole component, scaled into a small picture. */
void paintScaled (juce::Component& component)
{
    constexpr int side = 48;
    juce::Image image (juce::Image::ARGB, side, side, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float) side / (float) juce::jmax (1, component.getWidth()),
                                                  (float) side / (float) juce::jmax (1, component.getHeight())));
    component.paintEntireComponent (g, true);
}

void dispatchPendingMessages()
{
    // Bounded: a message that posts another must not keep the input running forever.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static const bool ready = setUp();
    juce::ignoreUnused (ready);

    juce::String text;

    if (size > 0 && looksLikeJson (data[0]))
    {
        text = FuzzSupport::toText (data, size);
    }
    else
    {
        FuzzedDataProvider input (data, size);
        text = juce::JSON::toString (DescriptionWriter (input).makeDocument(), true);
    }

    // Shows what a reproducer of the grammar describes.
    static const bool printDescriptions = std::getenv ("QUORVIA_FUZZ_PRINT_DESCRIPTION") != nullptr;

    if (printDescriptions)
        std::fprintf (stderr, "%s\n", text.toRawUTF8());

    const auto document = JsonText::parse (text);
    auto* viewObject = document["View"].getDynamicObject();

    if (viewObject != nullptr)
    {
        {
            FuzzView view;
            QvRepo::componentManager->AddComponents (&view, viewObject);
            ViewManager().InitializeView (&view);
            view.setSize (readSize (viewObject->getProperty ("Width")), readSize (viewObject->getProperty ("Height")));
            paintScaled (view);
        }

        // The view manager's own path; only an embedded view, which needs no window.
        if (viewObject->getProperty ("Type").toString().equalsIgnoreCase ("Main"))
        {
            ViewManager manager (QvRepo::componentManager.get());
            manager.CreateView (document, nullptr);

            for (const auto& entry : manager.getViews())
                if (entry.view != nullptr)
                    paintScaled (*entry.view);
        }
    }

    dispatchPendingMessages();
    return 0;
}
