#include "QvProcessConnection.h"

#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Logic/EventManager.h"
#include "Logic/QvRepo.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"

#include <boost/interprocess/mapped_region.hpp>

namespace
{
// Bytes JUCE puts in front of every message: magic number and payload size.
constexpr size_t frameHeaderSize = 8;
} // namespace

QvProcessConnection::QvProcessConnection()
    : juce::InterprocessConnection (true, magicHeader)
{
}

QvProcessConnection::~QvProcessConnection()
{
    self->store (nullptr);

    if (auto* r = getRegion(); r != nullptr && ! SharedAudioRegion::isSet (r->isStandaloneOnline))
        SharedMemoryAccess::remove();

    disconnect (-1, juce::InterprocessConnection::Notify::yes);

    regionAddress.store (nullptr, std::memory_order_release);
    region.reset();
}

//==============================================================================
void QvProcessConnection::createSharedMemory()
{
    if (getRegion() != nullptr)
        return;

    juce::String error;
    auto mapping = SharedMemoryAccess::openOrCreate (error);

    if (mapping == nullptr)
    {
        log ("Shared memory error: " + error);
        juce::Logger::outputDebugString ("Shared memory error: " + error);
        jassertfalse;
        return;
    }

    auto* mapped = SharedMemoryAccess::getRegion (*mapping);
    region = std::move (mapping);
    SharedAudioRegion::setFlag (mapped->isRelayPresent, true);
    regionAddress.store (mapped, std::memory_order_release);

    log ("Shared memory created sucessfully");
}

//==============================================================================
bool QvProcessConnection::connectToStandalonePipe (juce::String& failure)
{
    failure = PipeEndpoints::checkOwnedFifos (pipeName);

    if (failure.isNotEmpty())
        return false;

    if (! isPeerReading())
    {
        failure = "no standalone application reads " + PipeEndpoints::getFifoPath (pipeName, true);
        return false;
    }

    if (! connectToPipe (pipeName, -1))
    {
        failure = "the pipe could not be opened";
        return false;
    }

    return true;
}

bool QvProcessConnection::isPeerReading() const
{
    return PipeEndpoints::probeWriter (PipeEndpoints::getFifoPath (pipeName, true), 0) != PipeEndpoints::WriteState::noReader;
}

bool QvProcessConnection::sendText (const juce::String& text)
{
    if (! isConnected())
        return false;

    const auto numBytes = text.getNumBytesAsUTF8();

    if (PipeEndpoints::probeWriter (PipeEndpoints::getFifoPath (pipeName, true), frameHeaderSize + numBytes) != PipeEndpoints::WriteState::ready)
        return false;

    return sendMessage (juce::MemoryBlock (text.toRawUTF8(), numBytes));
}

void QvProcessConnection::dropLink()
{
    disconnect (-1, juce::InterprocessConnection::Notify::no);

    juce::MessageManager::callAsync ([token = self]
                                     {
                                         if (auto* connection = token->load())
                                             connection->connectionLost(); });
}

//==============================================================================
void QvProcessConnection::connectionMade()
{
    linkReported = true;
    QvRepo::isQvConnected = true;
    notifyViews ("qv_connected~1");
}

void QvProcessConnection::connectionLost()
{
    // Both JUCE's reader thread and dropLink() may report the same loss.
    if (! linkReported.exchange (false))
        return;

    if (auto* r = getRegion())
    {
        if (auto* processor = owner.load())
            processor->audioState = AudioState::Idle;

        r->resetWritePosition();
        SharedAudioRegion::setFlag (r->isRecording, false);
        sendText ("relay_connected~0");
    }

    log ("Relay disconnected");
    QvRepo::isQvConnected = false;
    notifyViews ("qv_connected~0");
}

void QvProcessConnection::messageReceived (const juce::MemoryBlock& message)
{
    auto* processor = owner.load();
    auto* r = getRegion();

    if (processor == nullptr || r == nullptr)
        return;

    const auto text = message.toString();
    log ("Receiving message: " + text);

    if (text.equalsIgnoreCase ("record_start"))
    {
        processor->previousAudioState = processor->audioState.load();
        processor->audioState = AudioState::Recording;
        r->resetPositions();
        SharedAudioRegion::setFlag (r->isRecording, true);
    }
    else if (text.equalsIgnoreCase ("record_end"))
    {
        processor->audioState = processor->previousAudioState.load();
        r->resetPositions();
        SharedAudioRegion::setFlag (r->isRecording, false);
    }
}

//==============================================================================
void QvProcessConnection::log (const juce::String& line) const
{
    if (auto* processor = owner.load())
        processor->writeLog (line);
}

void QvProcessConnection::notifyViews (const juce::String& uiMessage) const
{
    // Views hear about link changes through the UI event bus, which exists only while an
    // editor has built the UI; until then there is nobody to tell.
    if (owner.load() != nullptr && QvRepo::eventManager != nullptr)
        QvRepo::eventManager->SendUIMessage (uiMessage);
}
