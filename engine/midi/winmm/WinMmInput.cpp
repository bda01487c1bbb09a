#include "WinMmInput.h"

#include "WinMmAbandonedMemory.h"
#include "WinMmCallbackTargets.h"
#include "WinMmDeadline.h"
#include "WinMmDeviceClose.h"

#include <algorithm>
#include <utility>

namespace
{
    /** One buffer lent to the driver, with its header. */
    struct InputBuffer
    {
        InputBuffer()
        {
            header.lpData = data;
            header.dwBufferLength = WinMmInput::bufferSize;
        }

        WinMm::MidiHeader header {};
        char data[WinMmInput::bufferSize] {};

        // From the moment it is queued until its callback comes. Under the link's lock.
        bool withDriver = false;

        // Only the thread that opens and closes the input touches this.
        bool prepared = false;

        JUCE_DECLARE_NON_COPYABLE (InputBuffer)
    };

    /** A short message's length from its status byte, or 0 for a byte no short message starts with. */
    int shortMessageLength (juce::uint8 status)
    {
        if (status < 0x80 || status == 0xf0 || status == 0xf7)
            return 0;

        return juce::MidiMessage::getMessageLengthFromFirstByte (status);
    }
}

//==============================================================================
/** What the driver's callback reaches: the buffers, the receiver, and whether to pass anything on. */
class WinMmInput::Link
{
public:
    Link (const juce::String& id, MidiDevices::Receiver& receiverToUse)
        : identifier (id), receiver (&receiverToUse)
    {
        for (int i = 0; i < numBuffers; ++i)
            buffers.push_back (std::make_unique<InputBuffer>());
    }

    const juce::String identifier;

    /** Wakes the refiller: a buffer is waiting to go back, or the input is closing. */
    juce::WaitableEvent refillNeeded;

    //==============================================================================
    // The driver's callback

    void shortMessage (std::uint32_t packed)
    {
        const juce::uint8 bytes[] = { (juce::uint8) packed, (juce::uint8) (packed >> 8), (juce::uint8) (packed >> 16) };
        const auto size = shortMessageLength (bytes[0]);

        if (size == 0)
            return;

        const juce::ScopedLock sl (lock);

        if (handingOn && ! closing && receiver != nullptr)
            receiver->receiveMidi (identifier, juce::MidiMessage (bytes, size));
    }

    /** A header came back, full, at the end of a SysEx, or emptied by a reset. When its data
        was broken off (a long-data error), the piece is dropped.
    */
    void bufferReturned (std::uintptr_t headerAddress, bool broken)
    {
        {
            const juce::ScopedLock sl (lock);
            auto* buffer = find (headerAddress);

            if (buffer == nullptr || ! buffer->withDriver)
                return;

            buffer->withDriver = false;

            if (! closing)
            {
                const auto size = (int) juce::jmin (buffer->header.dwBytesRecorded, (std::uint32_t) bufferSize);

                if (handingOn && ! broken && size > 0 && receiver != nullptr)
                    receiver->receiveMidi (identifier, juce::MidiMessage (buffer->data, size));

                toReAdd.push_back (buffer);
                refillNeeded.signal();
            }
        }

        bufferBack.signal();
    }

    //==============================================================================
    // The input's own threads

    void setHandingOn (bool shouldHandOn)
    {
        const juce::ScopedLock sl (lock);
        handingOn = shouldHandOn;
    }

    /** From here on, nothing reaches the receiver. The receiver is called only under the lock,
        so a call in progress has returned once this has.
    */
    void detachReceiver()
    {
        const juce::ScopedLock sl (lock);
        receiver = nullptr;
    }

    /** From here on, nothing more is passed on and no buffer goes back to the driver. */
    void beginClosing()
    {
        const juce::ScopedLock sl (lock);
        closing = true;
        handingOn = false;
    }

    /** Lets one of the input's threads at a time into a call on the device, so that none calls
        the driver while another is inside it: a call stuck there may hold up the next one on
        that device for good. False if another stays inside until the deadline.
    */
    bool enterDriver (const WinMmDeadline& deadline)
    {
        return deadline.waitUntil (driverLeft, [this]
        {
            const juce::ScopedLock sl (lock);
            return ! std::exchange (inDriver, true);
        });
    }

    void leaveDriver()
    {
        {
            const juce::ScopedLock sl (lock);
            inDriver = false;
        }

        driverLeft.signal();
    }

    /** The buffers, in the order they were made; for queueing them when opening. */
    std::vector<InputBuffer*> allBuffers() const
    {
        const juce::ScopedLock sl (lock);
        std::vector<InputBuffer*> all;

        for (auto& buffer : buffers)
            all.push_back (buffer.get());

        return all;
    }

    /** Marks a buffer as the driver's, before it is handed over: its callback may come before
        the call that hands it over returns. Returns false once the input is closing.
    */
    bool markWithDriver (InputBuffer& buffer)
    {
        const juce::ScopedLock sl (lock);

        if (closing)
            return false;

        buffer.header.dwBytesRecorded = 0;
        buffer.withDriver = true;
        return true;
    }

    /** The driver would not take the buffer; it stays here, unused. */
    void handOverFailed (InputBuffer& buffer)
    {
        const juce::ScopedLock sl (lock);
        buffer.withDriver = false;
    }

    std::vector<InputBuffer*> takeBuffersToReAdd()
    {
        const juce::ScopedLock sl (lock);
        return std::exchange (toReAdd, {});
    }

    /** Waits until the driver has given back every buffer, or the deadline passes. */
    void waitForAllBack (const WinMmDeadline& deadline)
    {
        deadline.waitUntil (bufferBack, [this]
        {
            const juce::ScopedLock sl (lock);
            return std::none_of (buffers.begin(), buffers.end(), [] (auto& b) { return b->withDriver; });
        });
    }

    /** Unprepares and frees the buffers the driver gave back. One it still holds, or would not
        unprepare, is left to it, never freed.
    */
    template <typename Unprepare>
    void releaseBuffers (Unprepare unprepare)
    {
        std::vector<std::unique_ptr<InputBuffer>> back, kept;

        {
            const juce::ScopedLock sl (lock);

            for (auto& buffer : buffers)
                (buffer->withDriver ? kept : back).push_back (std::move (buffer));

            buffers.clear();
        }

        for (auto& buffer : back)
            if (buffer->prepared && ! unprepare (&buffer->header))
                kept.push_back (std::move (buffer));

        for (auto& buffer : kept)
            WinMmAbandonedMemory::keep (std::move (buffer));
    }

    /** Keeps every buffer, freeing none: for when a thread may still hand one to the driver. */
    void abandonBuffers()
    {
        std::vector<std::unique_ptr<InputBuffer>> all;

        {
            const juce::ScopedLock sl (lock);
            all = std::exchange (buffers, {});
        }

        for (auto& buffer : all)
            WinMmAbandonedMemory::keep (std::move (buffer));
    }

private:
    // Compares addresses only: a header the driver names may be one this input never had.
    InputBuffer* find (std::uintptr_t headerAddress) const
    {
        for (auto& buffer : buffers)
            if (reinterpret_cast<std::uintptr_t> (&buffer->header) == headerAddress)
                return buffer.get();

        return nullptr;
    }

    MidiDevices::Receiver* receiver;   // nullptr once detached
    juce::CriticalSection lock;
    std::vector<std::unique_ptr<InputBuffer>> buffers;
    std::vector<InputBuffer*> toReAdd;
    juce::WaitableEvent bufferBack, driverLeft;
    bool inDriver = false;
    bool handingOn = false;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE (Link)
};

//==============================================================================
/** The thread that gives each buffer back to the driver once its callback has passed it on. */
class WinMmInput::Refiller final : public juce::Thread
{
public:
    Refiller (const WinMm::Api& apiToUse, WinMm::Handle deviceHandle, Link& linkToUse)
        : juce::Thread ("WinMM MIDI input"), api (apiToUse), handle (deviceHandle), link (linkToUse)
    {
    }

    /** Asks the thread to end and waits for it until the deadline. False if it is still
        running then: stuck in a driver call.
    */
    bool finish (const WinMmDeadline& deadline)
    {
        signalThreadShouldExit();
        link.refillNeeded.signal();
        return waitForThreadToExit (deadline.remainingMs());
    }

private:
    void run() override
    {
        // Waits without a limit: only a returned buffer or the input's closing wakes it.
        while (! threadShouldExit())
        {
            for (auto* buffer : link.takeBuffersToReAdd())
            {
                // A start or stop stuck in the driver keeps the buffer here, for closing to free.
                if (! link.enterDriver (WinMmDeadline (driverBusyTimeoutMs)))
                    continue;

                if (link.markWithDriver (*buffer)
                     && api.midiInAddBuffer (handle, &buffer->header, WinMm::headerSize) != WinMm::noError)
                    link.handOverFailed (*buffer);

                link.leaveDriver();
            }

            link.refillNeeded.wait (-1);
        }
    }

    const WinMm::Api& api;
    const WinMm::Handle handle;
    Link& link;

    JUCE_DECLARE_NON_COPYABLE (Refiller)
};

//==============================================================================
WinMmInput::WinMmInput (const WinMm::Api& apiToUse, std::shared_ptr<Link> linkToUse)
    : api (apiToUse), link (std::move (linkToUse))
{
    callbackNumber = WinMmCallbackTargets<Link>::all().add (link);
}

std::unique_ptr<WinMmInput> WinMmInput::open (const WinMm::Api& api, std::uint32_t deviceIndex,
                                              const juce::String& identifier, MidiDevices::Receiver& receiver,
                                              WinMmDeviceClose::StayingCount staying, WinMm::Result& openResult)
{
    std::unique_ptr<WinMmInput> input (new WinMmInput (api, std::make_shared<Link> (identifier, receiver)));
    input->closesStaying = std::move (staying);

    // Filled in by the caller's thread, which may still be inside the driver after the deadline.
    auto handle = std::make_shared<WinMm::Handle> (nullptr);
    const auto number = input->callbackNumber;

    if (! input->caller.call ([&api, handle, deviceIndex, number]
                              {
                                  return api.midiInOpen (handle.get(), deviceIndex, &driverCallback,
                                                         number, WinMm::callbackFunction);
                              },
                              WinMmDeadline (WinMmCaller::openTimeoutMs), openResult))
    {
        openResult = WinMm::unspecifiedError;
        input->opened = input->abandoned = true;
        return nullptr;
    }

    input->handle = *handle;
    input->opened = openResult == WinMm::noError;

    if (! input->opened || ! input->queueBuffers())
        return nullptr;

    input->refiller = std::make_unique<Refiller> (api, input->handle, *input->link);
    input->refiller->startThread();
    return input;
}

bool WinMmInput::callDriver (std::function<WinMm::Result()> function)
{
    auto result = WinMm::noError;

    if (! abandoned && ! caller.call (std::move (function), WinMmDeadline (WinMmCaller::callTimeoutMs), result))
        abandoned = true;

    return ! abandoned && result == WinMm::noError;
}

// Every buffer is queued before the device starts, so that nothing arriving early is dropped:
// Windows' in-box MIDI stack drops a SysEx at once for a client that has not queued a buffer,
// and its maintainers ask for buffers queued before the start (microsoft/MIDI#957).
bool WinMmInput::queueBuffers()
{
    for (auto* buffer : link->allBuffers())
    {
        auto* header = &buffer->header;
        buffer->prepared = callDriver ([this, header] { return api.midiInPrepareHeader (handle, header, WinMm::headerSize); });

        // One that the driver may have prepared after all is its own from now on.
        if (abandoned)
            buffer->prepared = true;

        if (! buffer->prepared || ! link->markWithDriver (*buffer))
            return false;

        if (! callDriver ([this, header] { return api.midiInAddBuffer (handle, header, WinMm::headerSize); }))
        {
            if (! abandoned)
                link->handOverFailed (*buffer);

            return false;
        }
    }

    return true;
}

WinMmInput::~WinMmInput()
{
    link->beginClosing();

    if (opened)
        close();

    WinMmCallbackTargets<Link>::all().remove (callbackNumber);
}

void WinMmInput::close()
{
    const WinMmDeadline deadline (closeTimeoutMs);

    if (refiller != nullptr && ! refiller->finish (deadline))
    {
        // The thread is stuck in a driver call: it, the link it uses and every buffer, one of
        // which it may still hand over, are kept, and the device is not touched again.
        link->abandonBuffers();
        WinMmAbandonedMemory::keep (std::move (refiller));
        WinMmAbandonedMemory::keep (std::make_unique<std::shared_ptr<Link>> (link));
        return;
    }

    // A call of the Station's that did not return: the device is not touched again, and its
    // buffers stay the driver's.
    if (abandoned)
    {
        link->abandonBuffers();
        return;
    }

    callDriver ([this] { return api.midiInStop (handle); });

    // A driver that refuses the reset, as a pulled-out device's does, gives nothing back: its
    // buffers are kept without waiting for them.
    if (callDriver ([this] { return api.midiInReset (handle); }))
        link->waitForAllBack (deadline);

    if (abandoned)
    {
        link->abandonBuffers();
        return;
    }

    link->releaseBuffers ([this] (WinMm::MidiHeader* header)
    {
        return callDriver ([this, header] { return api.midiInUnprepareHeader (handle, header, WinMm::headerSize); });
    });

    if (! abandoned)
        WinMmDeviceClose::close (caller, api.midiInClose, handle, closesStaying);
}

bool WinMmInput::getDeviceIndex (std::uint32_t& index)
{
    auto found = std::make_shared<std::uint32_t> (0);

    if (! callDriver ([this, found] { return api.midiInGetID (handle, found.get()); }))
        return false;

    index = *found;
    return true;
}

juce::String WinMmInput::getIdentifier() const
{
    return link->identifier;
}

void WinMmInput::start()
{
    link->setHandingOn (true);

    if (link->enterDriver (WinMmDeadline (driverBusyTimeoutMs)))
    {
        // A start that stays in the driver keeps the refiller out for good, as it must.
        callDriver ([this] { return api.midiInStart (handle); });

        if (! abandoned)
            link->leaveDriver();
    }
}

// Nothing is passed on from here, even when the refiller is stuck in the driver and the device
// is left as it is.
void WinMmInput::stop()
{
    link->setHandingOn (false);

    if (link->enterDriver (WinMmDeadline (driverBusyTimeoutMs)))
    {
        callDriver ([this] { return api.midiInStop (handle); });

        if (! abandoned)
            link->leaveDriver();
    }
}

void WinMmInput::detachReceiver()
{
    link->detachReceiver();
}

// Runs on the driver's thread. It calls no WinMM function: Microsoft forbids that inside the
// callback, and with Windows MIDI Services it can deadlock.
void WinMmInput::driverCallback (WinMm::Handle, std::uint32_t message, std::uintptr_t instance,
                                 std::uintptr_t param1, std::uintptr_t)
{
    if (message != WinMm::mimData && message != WinMm::mimLongData && message != WinMm::mimLongError)
        return;

    if (auto link = WinMmCallbackTargets<Link>::all().find (instance))
    {
        if (message == WinMm::mimData)
            link->shortMessage ((std::uint32_t) param1);
        else
            link->bufferReturned (param1, message == WinMm::mimLongError);
    }
}
