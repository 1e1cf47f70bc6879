#include "QvProcessConnection.h"

#include "Audio/QuorviaRelayAudioProcessor.h"
#include "Logic/Context/QvRepo.h"
#include "Logic/Events/EventManager.h"
#include "Platform/PipeEndpoints.h"
#include "Platform/SharedMemoryAccess.h"
#include "Shared/PipeFrameWriter.h"

#include <boost/interprocess/mapped_region.hpp>

#include <fcntl.h>
#include <unistd.h>
#include <utility>

QvProcessConnection::QvProcessConnection() = default;

QvProcessConnection::~QvProcessConnection()
{
    self->store (nullptr);

    if (auto* r = getRegion(); r != nullptr && ! SharedAudioRegion::isSet (r->isStandaloneOnline))
        SharedMemoryAccess::remove();

    closeLink();

    regionAddress.store (nullptr, std::memory_order_release);
    region.reset();
}

//==============================================================================
void QvProcessConnection::createSharedMemory()
{
    if (getRegion() != nullptr)
        return;

    juce::String error, replaced;
    auto mapping = SharedMemoryAccess::openOrCreate (error, nullptr, &replaced);

    if (replaced.isNotEmpty())
        log ("Shared memory: " + replaced);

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

    closeLink();

    // The read end is opened read-write, as JUCE does, so it opens before the server has
    // written anything and never reads end-of-file while the server is between writes.
    const auto flags = O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW;
    const auto readPath = PipeEndpoints::getFifoPath (pipeName, false);
    const auto writePath = PipeEndpoints::getFifoPath (pipeName, true);
    const int readEnd = ::open (readPath.toRawUTF8(), O_RDWR | flags);
    const int newWriteEnd = ::open (writePath.toRawUTF8(), O_WRONLY | flags);

    if (readEnd < 0 || newWriteEnd < 0)
        failure = "the pipe could not be opened";
    else // What was opened, not what the path showed before: it may have been swapped since.
        for (const auto& [descriptor, path] : { std::pair (readEnd, readPath), std::pair (newWriteEnd, writePath) })
            if (failure.isEmpty())
                failure = PipeEndpoints::checkOpenedFifo (descriptor, path);

    if (failure.isNotEmpty())
    {
        for (const auto descriptor : { readEnd, newWriteEnd })
            if (descriptor >= 0)
                ::close (descriptor);

        return false;
    }

    const std::scoped_lock lock (linkLock);
    const int link = ++linkNumber;
    writeEnd.open (newWriteEnd);
    linkOpen = true;

    juce::MessageManager::callAsync ([token = self, link]
                                     {
                                         if (auto* connection = token->load(); connection != nullptr && connection->linkNumber == link)
                                             connection->connectionMade(); });

    reader = std::make_unique<PipeFrameReader> (
        readEnd, magicHeader,
        [token = self, queue = inbound, link] (juce::MemoryBlock&& message)
        {
            if (queue->push (link, std::move (message)))
                juce::MessageManager::callAsync ([token, queue]
                                                 { deliverQueued (token, *queue); });
        },
        [token = self] (const juce::String& reason)
        {
            if (auto* connection = token->load())
                connection->linkOpen = false;

            // Logged on the message thread, where the processor and its logger are known
            // to be alive.
            juce::MessageManager::callAsync ([token, reason]
                                             {
                                                 if (auto* connection = token->load())
                                                 {
                                                     connection->log ("ERROR " + reason + ", dropping the link");
                                                     connection->connectionLost();
                                                 } });
        });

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

    if (numBytes > maxMessageBytes)
    {
        log ("ERROR a message of " + juce::String (numBytes) + " bytes is longer than the pipe carries in one piece; not sent");
        return false;
    }

    return sendBytes (text.toRawUTF8(), numBytes);
}

bool QvProcessConnection::sendMessage (const RelayMessageCodec::Message& message)
{
    RelayMessageCodec::Text text;
    const auto numBytes = RelayMessageCodec::encode (message, text);
    return numBytes > 0 && sendBytes (text.data(), numBytes);
}

bool QvProcessConnection::sendBytes (const char* payload, size_t numBytes) noexcept
{
    if (! isConnected() || numBytes > maxMessageBytes)
        return false;

    // The write end stays open for the whole link. A stopped peer shows as a full FIFO, and
    // one that has gone as a FIFO nobody reads: the message is refused and the stream stays
    // whole, and the connection loop, which looks for the reader every cycle, drops the link.
    switch (writeEnd.writeWhole (magicHeader, payload, numBytes))
    {
        case PipeFrameWriter::Result::written:
            return true;

        case PipeFrameWriter::Result::full:
        case PipeFrameWriter::Result::noReader:
            return false;

        case PipeFrameWriter::Result::broken:
            break;
    }

    // The FIFO took part of a frame: nothing sent after it would be read right.
    linkOpen = false;
    return false;
}

void QvProcessConnection::closeLink()
{
    const std::scoped_lock lock (linkLock);
    linkOpen = false;
    ++linkNumber;
    reader.reset();
    inbound->clear();
    writeEnd.close();
}

void QvProcessConnection::dropLink()
{
    closeLink();

    juce::MessageManager::callAsync ([token = self]
                                     {
                                         if (auto* connection = token->load())
                                             connection->connectionLost(); });
}

//==============================================================================
void QvProcessConnection::connectionMade()
{
    linkReported = true;

    // A loss of the link before this one that was reported only now is not this link's.
    if (auto* processor = owner.load())
        processor->isLinkLost = false;

    QvRepo::isQvConnected = true;
    notifyViews ("qv_connected~1");
}

void QvProcessConnection::connectionLost()
{
    // Both the reader thread and dropLink() may report the same loss.
    if (! linkReported.exchange (false))
        return;

    if (auto* r = getRegion())
    {
        if (auto* processor = owner.load())
        {
            // Before the state: a block that sees Idle must not make it Relaying again.
            processor->isLinkLost = true;
            processor->audioState = AudioState::Idle;
            processor->requestPositionReset (QuorviaRelayAudioProcessor::PositionReset::writePosition);
        }

        SharedAudioRegion::setFlag (r->isRecording, false);
        sendMessage (RelayMessageCodec::linkDown());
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

    log ("Receiving message: " + message.toString());
    const auto kind = RelayMessageCodec::parse (message.getData(), message.getSize()).kind;

    if (kind == RelayMessageCodec::Kind::recordStart)
    {
        // A repeated start must not make Recording the state to go back to.
        if (const auto current = processor->audioState.load(); current != AudioState::Recording)
            processor->previousAudioState = current;

        processor->audioState = AudioState::Recording;
        processor->requestPositionReset (QuorviaRelayAudioProcessor::PositionReset::bothPositions);
        SharedAudioRegion::setFlag (r->isRecording, true);
    }
    else if (kind == RelayMessageCodec::Kind::recordEnd)
    {
        // What the relay's flags call for now, not what was before the recording: the relay
        // may have been switched off meanwhile. The next block's transitions do the rest.
        processor->audioState = processor->restingAudioState();
        processor->requestPositionReset (QuorviaRelayAudioProcessor::PositionReset::bothPositions);
        SharedAudioRegion::setFlag (r->isRecording, false);
    }
}

void QvProcessConnection::deliverQueued (const std::shared_ptr<std::atomic<QvProcessConnection*>>& token, InboundMessageQueue& queue)
{
    int dropped = 0;
    const auto messages = queue.takeAll (dropped);

    for (const auto& message : messages)
        if (auto* connection = token->load(); connection != nullptr && connection->linkNumber == message.link)
            connection->messageReceived (message.bytes);

    if (auto* connection = token->load(); connection != nullptr && dropped > 0)
        connection->log ("ERROR the message thread fell behind: " + juce::String (dropped) + " messages from the standalone application were dropped");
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
