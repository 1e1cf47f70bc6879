/*
 * Moves one recording request through idle, pending and running. start() notes who asked;
 * deliver() opens the window's take when one is wanted and then sends record_start through the
 * Sender; end() or linkDropped() bring the request back to idle. withTake says whether a take file
 * goes with the request and picks "window" or "console" in every event line, so each path clears
 * it only after writing its last line. The note is shared with other threads and sits behind its
 * own mutex.
 */
#include "Application/RecordingRequest.h"

#include "Shared/RelayProtocol.h"

#include <utility>

RecordingRequest::RecordingRequest (AudioPipeline& a, EventOutput& o, Sender s)
    : audio (a)
    , output (o)
    , send (std::move (s))
{
}

JsonLine RecordingRequest::line (const char* action) const
{
    auto event = JsonLine ("recording");
    event.addString ("action", action).addString ("recording", withTake ? "window" : "console");
    return event;
}

void RecordingRequest::start (Asker asker, bool relayLinked, double sampleRate)
{
    setNote ({});
    const auto wantsTake = asker == Asker::window;

    switch (state.load())
    {
        case State::idle:
            // Both are set before deliver(), which reads them to decide whether to open a take and
            // what to report.
            withTake = wantsTake;
            state = State::pending;

            if (relayLinked && deliver (sampleRate, true))
                return;

            if (state == State::pending)
                output.write (line ("pending").addString ("reason", relayLinked ? "the relay did not take record_start; it is sent again when a relay is linked"
                                                                                : "no relay is linked yet; record_start is sent when one announces itself"));
            return;

        case State::pending:
            // Asks add up: a console ask after a window's keeps the take, and a window ask turns a
            // console-only wait into one with a take.
            withTake = withTake || wantsTake;
            output.write (line ("pending").addString ("reason", "still waiting for a relay"));
            return;

        case State::running:
            // The relay records already: the window's take begins now, without telling the
            // relay again (a second start would drop what it has not handed over yet).
            if (wantsTake && ! withTake)
            {
                if (audio.startWindowRecording (sampleRate))
                {
                    withTake = true;
                    audio.confirmWindowRecording();
                }
            }
            else
            {
                // A console ask, or a window ask while a take is already open, only reports that
                // the recording is running.
                output.write (line ("running"));
            }

            return;
    }
}

// Returns true when the request is settled, either sent or given up because the take's file
// failed. It returns false only when the send failed, which leaves the request pending for
// relayAvailable() or a later start.
bool RecordingRequest::deliver (double sampleRate, bool reportFailure)
{
    // The take's file first, fed at once: the relay's first recorded block must find it.
    // It counts only once the relay has been told.
    const auto opensTake = withTake && ! audio.isWindowRecording();

    if (opensTake && ! audio.startWindowRecording (sampleRate))
    {
        didNotStart ("the take's file cannot be written");
        return true;
    }

    if (! send (RelayProtocol::recordStart, reportFailure))
    {
        // Only a take opened by this call is discarded, so a failed send leaves no new file
        // behind.
        if (opensTake)
            audio.discardWindowRecording();

        return false;
    }

    state = State::running;

    if (withTake)
        audio.confirmWindowRecording();
    else
        output.write (line ("started"));

    return true;
}

bool RecordingRequest::end (const juce::String& reasonIfPending)
{
    switch (state.load())
    {
        case State::idle:
            return false;

        case State::pending:
            // The relay never heard the start, so it hears no end either.
            didNotStart (reasonIfPending);
            return true;

        case State::running:
            // The send's result is not checked: the local side ends either way, and the Sender
            // reports a failure.
            send (RelayProtocol::recordEnd, true);
            state = State::idle;

            if (withTake)
                audio.stopWindowRecording();
            else
                output.write (line ("finished"));

            withTake = false;
            return true;
    }

    return false;
}

void RecordingRequest::relayAvailable (double sampleRate)
{
    // A failure was said when the start was asked for; the next relay or check tries again.
    if (state == State::pending)
        deliver (sampleRate, false);
}

void RecordingRequest::linkDropped (const juce::String& reason)
{
    if (state != State::running)
        return;

    state = State::idle;

    if (withTake)
        audio.stopWindowRecording (reason);
    else
        output.write (line ("finished").addString ("reason", reason));

    withTake = false;
    EventOutput::printError ("the recording ended: " + reason);
    setNote ("Recording ended: " + reason);
}

void RecordingRequest::didNotStart (const juce::String& reason)
{
    state = State::idle;
    output.write (line ("notStarted").addString ("reason", reason));
    EventOutput::printError ("the recording did not start: " + reason);
    setNote ("Recording did not start: " + reason);
    // Cleared last because line() reads withTake to say who asked.
    withTake = false;
}

void RecordingRequest::setNote (const juce::String& text)
{
    // Written on the core's thread and read by getNote() from any thread, so it takes the lock;
    // state needs none because it is atomic.
    const std::lock_guard<std::mutex> guard (noteLock);
    note = text;
}

juce::String RecordingRequest::getNote() const
{
    const std::lock_guard<std::mutex> guard (noteLock);
    return note;
}
