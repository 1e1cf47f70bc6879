/*
 * Builds and tears down the QvRepo objects that UI tests depend on, and adds two helpers,
 * parseObject and render. The constructor follows a fixed order: configuration first, then events
 * and styles, and last the component manager built from a context made of them.
 */
#include "UiContext.h"

#include "Logic/Config/ConfigReader.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Factory/BuildContext.h"
#include "Logic/Factory/ComponentManager.h"
#include "Logic/Factory/ViewManager.h"
#include "Logic/Styles/StyleManager.h"

UiContext::UiContext (const juce::File& resourceFolder)
{
    // Deleting the reader first discards configuration left by an earlier context, so an empty
    // folder argument really means the embedded resources.
    ConfigReader::deleteInstance();

    if (resourceFolder != juce::File())
    {
        // The reader takes only a file path, so the folder is written into a one-line temporary
        // file that is deleted once it has been parsed.
        const auto config = juce::File::createTempFile ("config.txt");
        config.replaceWithText ("LOCATION_OF_RESOURCE_FOLDER=" + resourceFolder.getFullPathName() + "\n", false, false, "\n");
        ConfigReader::getInstance()->parseFile (config.getFullPathName());
        config.deleteFile();
    }

    QvRepo::eventManager = std::make_unique<EventManager>();
    QvRepo::styleManager = std::make_unique<StyleManager>();
    QvRepo::styleManager->ImportStyles();
    QvRepo::settingsManager = std::make_unique<std::map<juce::int64, int>>();
    QvRepo::componentManager = std::make_unique<ComponentManager> (QvRepo::makeBuildContext());
    QvRepo::componentManager->InitializeComponents();
}

UiContext::~UiContext()
{
    // Cleanup releases everything the constructor installed in QvRepo.
    QvRepo::Cleanup();
}

juce::DynamicObject::Ptr parseObject (const juce::String& json)
{
    return juce::JSON::fromString (json).getDynamicObject();
}

juce::Image render (juce::Component& component)
{
    // jmax with 1 gives a zero-sized component a 1 x 1 image instead of an empty one. The image
    // starts cleared to transparent.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}
