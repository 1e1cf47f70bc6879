#include "Views/MainView.h"

#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"

MainView::MainView()
{
    if (auto* bus = QvRepo::eventManager.get())
        bus->AddUIListener (this);
}

MainView::~MainView()
{
    // The bus may outlive this view: a queued message must not reach it.
    if (auto* bus = QvRepo::eventManager.get())
        bus->RemoveUIListener (this);
}

void MainView::Initialize()
{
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
    const bool connected = QvRepo::isQvConnected;

    if (checkCircle != nullptr)
        checkCircle->colour = juce::Colour (connected ? connectedColour : disconnectedColour);

    if (connectionStatus != nullptr)
        connectionStatus->setText (connected ? "Connected" : "Disconnected", juce::dontSendNotification);
}

void MainView::actionListenerCallback (const juce::String& message)
{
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
