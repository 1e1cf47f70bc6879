/*
 * Shows whether the link is up: a check-circle graphic and a status label take their colour and
 * text from the isLinked flag it was built with. The view listens to the bus for as long as it
 * lives and refreshes on any message whose first field is qv_connected.
 */
#include "Views/MainView.h"

MainView::MainView (const BuildContext& context)
    : bus (context.bus)
    , isLinked (context.isLinked)
{
    if (auto* events = bus.get())
        events->AddUIListener (this);
}

MainView::~MainView()
{
    // The bus may outlive this view: a queued message must not reach it.
    if (auto* events = bus.get())
        events->RemoveUIListener (this);
}

void MainView::Initialize()
{
    // Either lookup may find nothing, and updateConnectionStatus() then skips that element.
    checkCircle = findSVGByName ("CheckCircle");
    connectionStatus = dynamic_cast<juce::Label*> (FindComponentByName ("ConnectionStatus"));
    BindData();
}

void MainView::BindData()
{
    updateConnectionStatus();
}

void MainView::updateConnectionStatus()
{
    // A null flag counts as disconnected.
    const bool connected = isLinked != nullptr && isLinked->load();

    if (checkCircle != nullptr)
        checkCircle->colour = juce::Colour (connected ? connectedColour : disconnectedColour);

    if (connectionStatus != nullptr)
        connectionStatus->setText (connected ? "Connected" : "Disconnected", juce::dontSendNotification);
}

void MainView::actionListenerCallback (const juce::String& message)
{
    // A message without a separator has no fields and is ignored.
    if (! message.containsChar ('~'))
        return;

    if (message.upToFirstOccurrenceOf ("~", false, false).equalsIgnoreCase ("qv_connected"))
    {
        updateConnectionStatus();
        repaint();
    }
}

void MainView::paint (juce::Graphics& g)
{
    ViewComponent::paint (g);
}

void MainView::resized()
{
}
