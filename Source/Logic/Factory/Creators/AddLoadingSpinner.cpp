#include "Logic/Factory/Creators/AddLoadingSpinner.h"

#include "Components/LoadingSpinner.h"
#include "Logic/Events/EventManager.h"
#include "Logic/Factory/KeyTable.h"
#include "Views/ViewComponent.h"

namespace
{
using Kind = DescriptionKey::Kind;

// A spinner's own keys, read after the common attribute pass: the UI messages that show and
// hide it.
const KeyTable<LoadingSpinner> spinnerKeys {
    { "onEvent", Kind::text, [] (LoadingSpinner& spinner, const juce::var& value)
      { spinner.onEvent = value.toString(); } },
    { "offEvent", Kind::text, [] (LoadingSpinner& spinner, const juce::var& value)
      { spinner.offEvent = value.toString(); } },
};
} // namespace

std::vector<DescriptionKey> Creators::LoadingSpinnerKeys()
{
    return spinnerKeys.keys();
}

juce::Component* Creators::AddLoadingSpinner (ComponentManager* manager, ViewComponent* view, juce::Component* parent,
                                              ComponentManager::Description description)
{
    auto spinner = std::make_unique<LoadingSpinner>();
    manager->BindSize (spinner.get(), view, description);

    const auto attributes = manager->ParseCommonAttributes (manager, spinner.get(), view, description);
    spinner->setName (attributes.name);
    spinner->spinnerColour = attributes.colour.withAlpha (attributes.colourOpacity);

    if (description != nullptr)
        spinnerKeys.apply (*spinner, *description);

    // The bus of the build; one released before the spinner (the context lets the bus go
    // first) is not touched again.
    juce::WeakReference<EventManager> bus (manager->getContext().bus);

    spinner->listenToBus = [bus] (juce::ActionListener* listener)
    {
        auto* current = bus.get();

        if (current != nullptr)
            current->AddUIListener (listener);

        return current != nullptr;
    };
    spinner->stopListeningToBus = [bus] (juce::ActionListener* listener)
    {
        if (auto* current = bus.get())
            current->RemoveUIListener (listener);
    };
    spinner->bindEvents();
    return ComponentManager::BindComponentToParent (manager, view, parent, std::move (spinner), false);
}
