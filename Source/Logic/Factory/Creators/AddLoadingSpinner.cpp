#include "Logic/Factory/Creators/AddLoadingSpinner.h"

#include "Components/LoadingSpinner.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Views/ViewComponent.h"

juce::Component* Creators::AddLoadingSpinner (ComponentManager* manager, ViewComponent* view, juce::Component* parent,
                                              ComponentManager::Description description)
{
    auto spinner = std::make_unique<LoadingSpinner>();
    manager->BindSize (spinner.get(), view, description);

    const auto attributes = manager->ParseCommonAttributes (manager, spinner.get(), view, description);
    spinner->setName (attributes.name);
    spinner->spinnerColour = attributes.colour.withAlpha (attributes.colourOpacity);

    if (description != nullptr)
    {
        for (const auto& property : description->getProperties())
        {
            const auto key = property.name.toString();

            if (key.equalsIgnoreCase ("onEvent"))
                spinner->onEvent = property.value.toString();
            else if (key.equalsIgnoreCase ("offEvent"))
                spinner->offEvent = property.value.toString();
        }
    }

    // The bus is looked up at each use: the one current when the spinner is bound or let go.
    spinner->listenToBus = [] (juce::ActionListener* listener)
    {
        auto* bus = QvRepo::eventManager.get();

        if (bus != nullptr)
            bus->AddUIListener (listener);

        return bus != nullptr;
    };
    spinner->stopListeningToBus = [] (juce::ActionListener* listener)
    {
        if (auto* bus = QvRepo::eventManager.get())
            bus->RemoveUIListener (listener);
    };
    spinner->bindEvents();
    return ComponentManager::BindComponentToParent (manager, view, parent, std::move (spinner), false);
}
