#pragma once

#include "../MidiDevices.h"
#include "WinMmApi.h"
#include "WinMmCaller.h"
#include "WinMmDeviceClose.h"

class WinMmDeadline;

/**
    A MIDI output on WinMM.

    Each SysEx message goes out in a header and a copy of its bytes of its own, and the send
    waits, until a deadline, for the driver's callback saying it is done. A message the driver
    has not finished by then counts as not taken, and the output as lost: later sends fail at
    once, and that header, which the driver may still write to, is never reused or freed.
    Closing a lost output resets it first and waits, for a while, for that header to come back.

    Every call to the driver is made by a WinMmCaller with a deadline, a send's within the
    send's own. A call that does not return by then leaves the output abandoned: its handle is
    never used again, not even to close it, and the memory of a header it was sending is kept.

    A message longer than largestLongMessage goes out in pieces of at most that size, one after
    the other. The footswitch's messages are all shorter, and must stay so: on Windows' in-box
    MIDI stack another program may have the same port open, and its messages can come between
    two pieces.
*/
class WinMmOutput final : public MidiDevices::Output
{
public:
    /** How long a send waits for the driver: about a second, or longer for a message that takes
        longer at MIDI's rate of 3125 bytes a second.
    */
    static int sendTimeoutMs (int numBytes);

    /** How long closing a lost output waits for the driver to give its header back. */
    static constexpr int closeTimeoutMs = 1000;

    /** The most bytes handed to the driver in one header: some builds of Windows' in-box MIDI
        stack refuse a longer one.
    */
    static constexpr int largestLongMessage = 2048;

    /** Opens the device with that index; nullptr if that fails. openResult is what opening the
        device gave. Its close counts in staying.
    */
    static std::unique_ptr<WinMmOutput> open (const WinMm::Api& api, std::uint32_t deviceIndex,
                                              WinMmDeviceClose::StayingCount staying, WinMm::Result& openResult);

    ~WinMmOutput() override;

    /** The device's place in WinMM's list now, which may differ from the one it was opened by;
        false if the driver does not say.
    */
    bool getDeviceIndex (std::uint32_t& index);

    bool sendMessageNow (const juce::MidiMessage& message) override;

private:
    class Link;

    WinMmOutput (const WinMm::Api& api, std::shared_ptr<Link> link);

    bool sendShort (const juce::uint8* bytes, int size);
    bool sendLong (const juce::uint8* bytes, int size);
    bool sendPiece (const juce::uint8* bytes, int size, const WinMmDeadline& deadline);
    bool callDriver (std::function<WinMm::Result()> function, const WinMmDeadline& deadline);

    static void driverCallback (WinMm::Handle, std::uint32_t message, std::uintptr_t instance,
                                std::uintptr_t param1, std::uintptr_t param2);

    const WinMm::Api& api;
    WinMmCaller caller;
    WinMmDeviceClose::StayingCount closesStaying;
    std::shared_ptr<Link> link;
    std::uintptr_t callbackNumber = 0;
    WinMm::Handle handle = nullptr;
    bool opened = false;
    bool lost = false;
    bool abandoned = false;   // a call did not return by its deadline

    JUCE_DECLARE_NON_COPYABLE (WinMmOutput)
};
