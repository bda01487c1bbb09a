#pragma once

#include "../MidiDevices.h"
#include "WinMmApi.h"
#include "WinMmCaller.h"
#include "WinMmDeviceClose.h"

/**
    A MIDI input on WinMM.

    Its buffers are queued before the device starts. The driver's callback only copies out what a
    returned buffer holds, under a lock, and wakes a small thread of the input's own, which gives
    exactly that buffer back to the driver: WinMM may not be called from inside its callback.
    SysEx that fills more than one buffer is passed on piece by piece, as it arrives.

    Destroying the input closes the device, each step allowed to fail (a device that was pulled
    out refuses them, and then nothing waits for buffers that cannot come back), and never frees
    a buffer that the driver still holds.

    The calls of whoever opened the input are made by a WinMmCaller, each with a deadline. One
    that does not return by then leaves the input abandoned: its handle is never used again, not
    even to close it, and its buffers stay the driver's.
*/
class WinMmInput final : public MidiDevices::Input
{
public:
    /** Enough buffers that a reply arriving at USB speed never finds none free, even from a
        driver that gives each back after a few bytes (some builds of Windows' in-box MIDI stack
        did, 6 bytes at a time: up to 8 buffers a millisecond), and room for both of the
        footswitch's replies back to back many times over.
    */
    static constexpr int numBuffers = 32;
    static constexpr int bufferSize = 1024;

    /** How long closing waits, in all, for the driver to give the buffers back. */
    static constexpr int closeTimeoutMs = 1000;

    /** How long a call on the device waits for another of the input's threads to leave the
        driver; one still inside by then is stuck there, and the call is not made.
    */
    static constexpr int driverBusyTimeoutMs = 500;

    /** Opens the device with that index and queues its buffers; nullptr if either fails.
        openResult is what opening the device gave. Its close counts in staying.
    */
    static std::unique_ptr<WinMmInput> open (const WinMm::Api& api, std::uint32_t deviceIndex,
                                             const juce::String& identifier, MidiDevices::Receiver& receiver,
                                             WinMmDeviceClose::StayingCount staying, WinMm::Result& openResult);

    ~WinMmInput() override;

    /** The device's place in WinMM's list now, which may differ from the one it was opened by;
        false if the driver does not say.
    */
    bool getDeviceIndex (std::uint32_t& index);

    juce::String getIdentifier() const override;
    void start() override;
    void stop() override;
    void detachReceiver() override;

private:
    class Link;
    class Refiller;

    WinMmInput (const WinMm::Api& api, std::shared_ptr<Link> link);

    bool queueBuffers();
    bool callDriver (std::function<WinMm::Result()> function);
    void close();

    static void driverCallback (WinMm::Handle, std::uint32_t message, std::uintptr_t instance,
                                std::uintptr_t param1, std::uintptr_t param2);

    const WinMm::Api& api;
    WinMmCaller caller;
    WinMmDeviceClose::StayingCount closesStaying;
    std::shared_ptr<Link> link;
    std::uintptr_t callbackNumber = 0;
    WinMm::Handle handle = nullptr;
    bool opened = false;
    bool abandoned = false;   // a call did not return by its deadline
    std::unique_ptr<Refiller> refiller;

    JUCE_DECLARE_NON_COPYABLE (WinMmInput)
};
