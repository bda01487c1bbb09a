#pragma once

#include "../MidiDevices.h"
#include "WinMmApi.h"
#include "WinMmCaller.h"
#include "WinMmDeviceClose.h"

#include <functional>

/**
    The computer's MIDI devices through WinMM, which the Windows program uses (WinMmInput,
    WinMmOutput).

    Devices are listed as JUCE's Windows back end lists them, so identifiers and names read as
    they always have: the identifier is the device's interface path where its driver gives one,
    else its name, and repeated names and identifiers get "-2", "-3" and so on. Identifiers stay
    unique even where such a number meets another device's own name: two identical devices may
    share one name. WinMM opens a device by its place in the list, which changes as devices come
    and go, so an identifier is looked up again right before its device is opened, and the
    opened device's place is looked up afterwards to make sure it is that device.

    Windows' in-box MIDI stack opens by the list that listing builds in this process, and builds
    it in the background: for a moment after a listing, opening a device that the list holds may
    be refused as an unknown device. Such a refusal means "not yet", and the device is listed
    and opened again until a deadline; any other refusal (a device held by another program on
    the classic stack, say) is final at once.

    Listing and opening are made by WinMmCaller, each with a deadline long enough for the in-box
    stack's slow first open; a device whose open does not return by then counts as one that
    could not be opened.
*/
class WinMmMidiDevices final : public MidiDevices
{
public:
    /** The api must outlive this. */
    explicit WinMmMidiDevices (const WinMm::Api& apiToUse) : api (apiToUse) {}

    /** How long an open goes on trying a listed device that the driver does not know yet, and
        the pause between two tries.
    */
    static constexpr int openRetryTimeoutMs = 1000;
    static constexpr int openRetryPauseMs = 20;

    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver& receiver) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;

private:
    /** The functions that list one direction's devices. */
    struct Directory
    {
        std::uint32_t (*getNumDevs)();
        std::function<bool (std::uint32_t, juce::String&)> getName;   // false: the driver will not describe it
        WinMm::Result (*message) (WinMm::Handle, std::uint32_t, std::uintptr_t, std::uintptr_t);
    };

    struct Listed
    {
        juce::MidiDeviceInfo info;
        std::uint32_t deviceIndex;
    };

    /** What the driver says of a device. */
    struct Described
    {
        juce::String name, interfacePath;
        std::uint32_t deviceIndex;
    };

    static std::vector<Described> describe (const Directory& directory);

    /** The devices listed, or none if the driver does not finish describing them by the
        deadline; until it does, every listing is empty.
    */
    std::vector<Listed> list (const Directory& directory);
    static juce::StringArray uniqueIdentifiers (const juce::StringArray& identifiers);
    static juce::Array<juce::MidiDeviceInfo> infos (const std::vector<Listed>& listed);
    static const Listed* find (const std::vector<Listed>& listed, const juce::String& identifier);

    /** Lists the devices and opens the one with that identifier by its place, until it opens,
        is refused for another reason than an unknown device, leaves the list or the deadline
        passes. open takes the place and the result to fill in.
    */
    template <typename Device, typename Open>
    std::unique_ptr<Device> openListed (const Directory& directory, const juce::String& identifier, Open open);

    /** The device opened, if it is the one asked for: the list may have changed between the
        lookup and the open, so that the index named another. One that is not is closed again.
    */
    template <typename Device>
    std::unique_ptr<Device> checked (std::unique_ptr<Device> opened, const Directory& directory,
                                     const juce::String& identifier);

    Directory inputs() const;
    Directory outputs() const;

    const WinMm::Api& api;
    WinMmCaller lister;
    const WinMmDeviceClose::StayingCount closesStaying = WinMmDeviceClose::makeStayingCount();
};
