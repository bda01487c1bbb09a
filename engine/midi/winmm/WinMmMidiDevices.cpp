#include "WinMmMidiDevices.h"

#include "WinMmDeadline.h"
#include "WinMmInput.h"
#include "WinMmOutput.h"
#include "WinMmText.h"

namespace
{
    /** The name of the device with that index, from its capabilities; false if the driver will
        not describe it.
    */
    template <typename Caps>
    bool nameOf (WinMm::Result (*getDevCaps) (std::uintptr_t, Caps*, std::uint32_t), std::uint32_t deviceIndex,
                 juce::String& name)
    {
        Caps caps {};

        if (getDevCaps (deviceIndex, &caps, sizeof (caps)) != WinMm::noError)
            return false;

        name = WinMmText::deviceName (caps);
        return true;
    }

    /** The device's interface path, if its driver gives one. Asked as JUCE asks it: the size
        first, in bytes, then the path, into a buffer of 512 units.
    */
    juce::String interfacePath (WinMm::Result (*message) (WinMm::Handle, std::uint32_t, std::uintptr_t, std::uintptr_t),
                                std::uint32_t deviceIndex)
    {
        // The device's index stands for its handle in these queries.
        const auto device = reinterpret_cast<WinMm::Handle> ((std::uintptr_t) deviceIndex);
        std::uint32_t size = 0;

        if (message (device, WinMm::queryDeviceInterfaceSize, reinterpret_cast<std::uintptr_t> (&size), 0) != WinMm::noError)
            return {};

        constexpr std::uint32_t pathUnits = 512, pathBytes = pathUnits * sizeof (char16_t);
        char16_t path[pathUnits] = {};

        if (size >= pathBytes
             || message (device, WinMm::queryDeviceInterface, reinterpret_cast<std::uintptr_t> (path), pathBytes) != WinMm::noError)
            return {};

        return WinMmText::fromUtf16 (path, pathUnits);
    }
}

std::vector<WinMmMidiDevices::Described> WinMmMidiDevices::describe (const Directory& directory)
{
    std::vector<Described> described;
    const auto numDevices = directory.getNumDevs();

    for (std::uint32_t i = 0; i < numDevices; ++i)
    {
        juce::String name;

        // A device that will not describe itself is left out, as JUCE leaves it out.
        if (directory.getName (i, name))
            described.push_back ({ name, interfacePath (directory.message, i), i });
    }

    return described;
}

std::vector<WinMmMidiDevices::Listed> WinMmMidiDevices::list (const Directory& directory)
{
    // Filled in by the lister's thread, which may still be inside the driver after the deadline.
    auto described = std::make_shared<std::vector<Described>>();

    if (! lister.call ([directory, described]
                       {
                           *described = describe (directory);
                           return WinMm::noError;
                       },
                       WinMmDeadline (WinMmCaller::openTimeoutMs)))
        return {};

    juce::StringArray names, identifiers;

    for (const auto& device : *described)
    {
        names.add (device.name);
        identifiers.add (device.interfacePath.isNotEmpty() ? device.interfacePath : device.name);
    }

    names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));
    const auto unique = uniqueIdentifiers (identifiers);

    std::vector<Listed> listed;

    for (size_t i = 0; i < described->size(); ++i)
        listed.push_back ({ { names[(int) i], unique[(int) i] }, (*described)[i].deviceIndex });

    return listed;
}

// As JUCE's StringArray::appendNumbersToDuplicates numbers them, "-2" on the second, "-3" on
// the third, except that a number is passed over where it would give another device's own
// identifier: JUCE would then list one identifier twice, and the station could hold on to the
// wrong footswitch.
juce::StringArray WinMmMidiDevices::uniqueIdentifiers (const juce::StringArray& identifiers)
{
    juce::StringArray unique;

    for (int i = 0; i < identifiers.size(); ++i)
    {
        const auto& own = identifiers[i];
        auto candidate = own;

        for (int number = 2; unique.contains (candidate) || (candidate != own && identifiers.contains (candidate)); ++number)
            candidate = own + "-" + juce::String (number);

        unique.add (candidate);
    }

    return unique;
}

juce::Array<juce::MidiDeviceInfo> WinMmMidiDevices::infos (const std::vector<Listed>& listed)
{
    juce::Array<juce::MidiDeviceInfo> result;

    for (const auto& device : listed)
        result.add (device.info);

    return result;
}

const WinMmMidiDevices::Listed* WinMmMidiDevices::find (const std::vector<Listed>& listed, const juce::String& identifier)
{
    for (const auto& device : listed)
        if (device.info.identifier == identifier)
            return &device;

    return nullptr;
}

WinMmMidiDevices::Directory WinMmMidiDevices::inputs() const
{
    return { api.midiInGetNumDevs,
             [getDevCaps = api.midiInGetDevCapsW] (std::uint32_t i, juce::String& name) { return nameOf (getDevCaps, i, name); },
             api.midiInMessage };
}

WinMmMidiDevices::Directory WinMmMidiDevices::outputs() const
{
    return { api.midiOutGetNumDevs,
             [getDevCaps = api.midiOutGetDevCapsW] (std::uint32_t i, juce::String& name) { return nameOf (getDevCaps, i, name); },
             api.midiOutMessage };
}

juce::Array<juce::MidiDeviceInfo> WinMmMidiDevices::getAvailableInputs()
{
    return infos (list (inputs()));
}

juce::Array<juce::MidiDeviceInfo> WinMmMidiDevices::getAvailableOutputs()
{
    return infos (list (outputs()));
}

std::unique_ptr<MidiDevices::Input> WinMmMidiDevices::openInput (const juce::String& identifier, Receiver& receiver)
{
    return openListed<WinMmInput> (inputs(), identifier, [&] (std::uint32_t deviceIndex, WinMm::Result& result)
    {
        return WinMmInput::open (api, deviceIndex, identifier, receiver, closesStaying, result);
    });
}

std::unique_ptr<MidiDevices::Output> WinMmMidiDevices::openOutput (const juce::String& identifier)
{
    return openListed<WinMmOutput> (outputs(), identifier, [&] (std::uint32_t deviceIndex, WinMm::Result& result)
    {
        return WinMmOutput::open (api, deviceIndex, closesStaying, result);
    });
}

template <typename Device, typename Open>
std::unique_ptr<Device> WinMmMidiDevices::openListed (const Directory& directory, const juce::String& identifier, Open open)
{
    const WinMmDeadline deadline (openRetryTimeoutMs);

    for (;;)
    {
        // Listed right before every try: the in-box stack knows no device until this process
        // has listed, and its places follow the latest listing.
        const auto listed = list (directory);
        const auto* device = find (listed, identifier);

        if (device == nullptr)
            return nullptr;

        auto result = WinMm::noError;
        auto opened = open (device->deviceIndex, result);

        if (opened != nullptr || result != WinMm::badDeviceId || deadline.remainingMs() == 0)
            return checked (std::move (opened), directory, identifier);

        juce::Thread::sleep (juce::jmin (openRetryPauseMs, deadline.remainingMs()));
    }
}

template <typename Device>
std::unique_ptr<Device> WinMmMidiDevices::checked (std::unique_ptr<Device> opened, const Directory& directory,
                                                   const juce::String& identifier)
{
    std::uint32_t deviceIndex = 0;

    if (opened == nullptr || ! opened->getDeviceIndex (deviceIndex))
        return nullptr;

    for (const auto& device : list (directory))
        if (device.deviceIndex == deviceIndex)
            return device.info.identifier == identifier ? std::move (opened) : nullptr;

    return nullptr;
}
