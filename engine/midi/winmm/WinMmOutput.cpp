#include "WinMmOutput.h"

#include "WinMmAbandonedMemory.h"
#include "WinMmCallbackTargets.h"
#include "WinMmDeadline.h"
#include "WinMmDeviceClose.h"

#include <cmath>
#include <vector>

namespace
{
    /** A message on its way out: its header and its own copy of the bytes. */
    struct OutgoingMessage
    {
        OutgoingMessage (const juce::uint8* bytes, int size) : data (bytes, bytes + size)
        {
            header.lpData = data.data();
            header.dwBufferLength = (std::uint32_t) size;
            header.dwBytesRecorded = (std::uint32_t) size;
        }

        std::vector<char> data;
        WinMm::MidiHeader header {};

        JUCE_DECLARE_NON_COPYABLE (OutgoingMessage)
    };
}

//==============================================================================
/** What the driver's callback reaches: whether the header being sent is done. */
class WinMmOutput::Link
{
public:
    /** Names the header about to be handed over, or none. Called before the hand-over, since
        the callback may come before the call that hands it over returns.
    */
    void expect (const WinMm::MidiHeader* header)
    {
        const juce::ScopedLock sl (lock);
        pending = header;
        done = false;
    }

    /** From the driver's callback: compares addresses only, the header may be an older one. */
    void headerDone (std::uintptr_t headerAddress)
    {
        {
            const juce::ScopedLock sl (lock);

            if (pending == nullptr || reinterpret_cast<std::uintptr_t> (pending) != headerAddress)
                return;

            done = true;
        }

        doneSignal.signal();
    }

    bool waitUntilDone (const WinMmDeadline& deadline)
    {
        return deadline.waitUntil (doneSignal, [this]
        {
            const juce::ScopedLock sl (lock);
            return done;
        });
    }

private:
    juce::CriticalSection lock;
    const WinMm::MidiHeader* pending = nullptr;
    bool done = false;
    juce::WaitableEvent doneSignal;
};

//==============================================================================
int WinMmOutput::sendTimeoutMs (int numBytes)
{
    constexpr double bytesPerSecond = 3125.0;
    return juce::jmax (1000, (int) std::ceil (numBytes * 1000.0 / bytesPerSecond));
}

WinMmOutput::WinMmOutput (const WinMm::Api& apiToUse, std::shared_ptr<Link> linkToUse)
    : api (apiToUse), link (std::move (linkToUse))
{
    callbackNumber = WinMmCallbackTargets<Link>::all().add (link);
}

std::unique_ptr<WinMmOutput> WinMmOutput::open (const WinMm::Api& api, std::uint32_t deviceIndex,
                                                WinMmDeviceClose::StayingCount staying, WinMm::Result& openResult)
{
    std::unique_ptr<WinMmOutput> output (new WinMmOutput (api, std::make_shared<Link>()));
    output->closesStaying = std::move (staying);

    // Filled in by the caller's thread, which may still be inside the driver after the deadline.
    auto handle = std::make_shared<WinMm::Handle> (nullptr);
    const auto number = output->callbackNumber;

    output->opened = output->caller.call ([&api, handle, deviceIndex, number]
                                          {
                                              return api.midiOutOpen (handle.get(), deviceIndex, &driverCallback,
                                                                      number, WinMm::callbackFunction);
                                          },
                                          WinMmDeadline (WinMmCaller::openTimeoutMs), openResult);

    if (! output->opened)
    {
        openResult = WinMm::unspecifiedError;
        output->abandoned = true;
        return nullptr;
    }

    output->opened = openResult == WinMm::noError;
    output->handle = *handle;

    if (! output->opened)
        return nullptr;

    return output;
}

WinMmOutput::~WinMmOutput()
{
    if (opened && ! abandoned)
    {
        // A header the driver still holds keeps the device from closing: a reset asks for it,
        // and it may come back only after the reset returns. Each call may fail on a device
        // that was pulled out; then the handle is left.
        if (lost && callDriver ([this] { return api.midiOutReset (handle); }, WinMmDeadline (WinMmCaller::callTimeoutMs)))
            link->waitUntilDone (WinMmDeadline (closeTimeoutMs));

        if (! abandoned)
            WinMmDeviceClose::close (caller, api.midiOutClose, handle, closesStaying);
    }

    WinMmCallbackTargets<Link>::all().remove (callbackNumber);
}

bool WinMmOutput::callDriver (std::function<WinMm::Result()> function, const WinMmDeadline& deadline)
{
    auto result = WinMm::noError;

    if (! abandoned && ! caller.call (std::move (function), deadline, result))
        abandoned = true;

    return ! abandoned && result == WinMm::noError;
}

bool WinMmOutput::getDeviceIndex (std::uint32_t& index)
{
    auto found = std::make_shared<std::uint32_t> (0);
    auto result = WinMm::noError;

    if (abandoned || ! caller.call ([this, found] { return api.midiOutGetID (handle, found.get()); },
                                    WinMmDeadline (WinMmCaller::callTimeoutMs), result))
        return false;

    index = *found;
    return result == WinMm::noError;
}

bool WinMmOutput::sendMessageNow (const juce::MidiMessage& message)
{
    const auto* bytes = message.getRawData();
    const auto size = message.getRawDataSize();

    if (lost || abandoned || size <= 0)
        return false;

    if (size <= 3 && ! message.isSysEx())
        return sendShort (bytes, size);

    return sendLong (bytes, size);
}

bool WinMmOutput::sendShort (const juce::uint8* bytes, int size)
{
    // The status byte in the lowest byte, the data bytes above it.
    std::uint32_t packed = 0;

    for (int i = size; --i >= 0;)
        packed = (packed << 8) | bytes[i];

    return callDriver ([this, packed] { return api.midiOutShortMsg (handle, packed); },
                       WinMmDeadline (sendTimeoutMs (size)));
}

bool WinMmOutput::sendLong (const juce::uint8* bytes, int size)
{
    // One deadline for the whole message, however many pieces it takes.
    const WinMmDeadline deadline (sendTimeoutMs (size));

    for (int offset = 0; offset < size; offset += largestLongMessage)
        if (! sendPiece (bytes + offset, juce::jmin (largestLongMessage, size - offset), deadline))
            return false;

    return true;
}

bool WinMmOutput::sendPiece (const juce::uint8* bytes, int size, const WinMmDeadline& deadline)
{
    auto message = std::make_unique<OutgoingMessage> (bytes, size);
    auto* header = &message->header;

    if (! callDriver ([this, header] { return api.midiOutPrepareHeader (handle, header, WinMm::headerSize); }, deadline))
    {
        if (abandoned)
            WinMmAbandonedMemory::keep (std::move (message));

        return false;
    }

    link->expect (header);
    const auto handedOver = callDriver ([this, header] { return api.midiOutLongMsg (handle, header, WinMm::headerSize); }, deadline);

    if (abandoned || (handedOver && ! link->waitUntilDone (deadline)))
    {
        // The driver still holds the header and may write to it at any time. It stays the one
        // expected, so that closing can tell when a reset has brought it back.
        lost = true;
        WinMmAbandonedMemory::keep (std::move (message));
        return false;
    }

    link->expect (nullptr);

    // The unprepare gets a moment of its own even when the send used up the deadline.
    if (! callDriver ([this, header] { return api.midiOutUnprepareHeader (handle, header, WinMm::headerSize); },
                      WinMmDeadline (juce::jmax (deadline.remainingMs(), WinMmCaller::stoppingGraceMs))))
        WinMmAbandonedMemory::keep (std::move (message));

    return handedOver;
}

// Runs on the driver's thread, or inside midiOutLongMsg; it calls no WinMM function.
void WinMmOutput::driverCallback (WinMm::Handle, std::uint32_t message, std::uintptr_t instance,
                                  std::uintptr_t param1, std::uintptr_t)
{
    if (message != WinMm::momDone)
        return;

    if (auto link = WinMmCallbackTargets<Link>::all().find (instance))
        link->headerDone (param1);
}
