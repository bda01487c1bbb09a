#include "WinMmMidiDevices.h"

#include "WinMmInput.h"
#include "WinMmOutput.h"

namespace
{
    bool isHighSurrogate (char16_t unit)  { return unit >= 0xd800 && unit <= 0xdbff; }
    bool isLowSurrogate (char16_t unit)   { return unit >= 0xdc00 && unit <= 0xdfff; }

    /** Text from UTF-16 units that end with a zero. A driver's text may hold a surrogate without
        its partner; it becomes U+FFFD, so that the name stays valid Unicode, and valid UTF-8 in
        the log.
    */
    juce::String fromUtf16 (const char16_t* text)
    {
        std::vector<juce::juce_wchar> characters;

        for (auto* unit = text; *unit != 0; ++unit)
        {
            if (isHighSurrogate (unit[0]) && isLowSurrogate (unit[1]))
            {
                characters.push_back (0x10000 + (((juce::juce_wchar) unit[0] - 0xd800) << 10) + ((juce::juce_wchar) unit[1] - 0xdc00));
                ++unit;
            }
            else if (isHighSurrogate (*unit) || isLowSurrogate (*unit))
            {
                characters.push_back (0xfffd);
            }
            else
            {
                characters.push_back (*unit);
            }
        }

        characters.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (characters.data()));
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

        // One unit more than the driver is told of, which stays zero: a path that fills the
        // buffer still ends.
        constexpr std::uint32_t pathBytes = 512 * sizeof (char16_t);
        char16_t path[512 + 1] = {};

        if (size >= pathBytes
             || message (device, WinMm::queryDeviceInterface, reinterpret_cast<std::uintptr_t> (path), pathBytes) != WinMm::noError)
            return {};

        return fromUtf16 (path);
    }
}

std::vector<WinMmMidiDevices::Listed> WinMmMidiDevices::list (const Directory& directory)
{
    juce::StringArray names, identifiers;
    std::vector<std::uint32_t> deviceIndices;
    const auto numDevices = directory.getNumDevs();

    for (std::uint32_t i = 0; i < numDevices; ++i)
    {
        // A driver may fill all of the name's units, with no zero at the end; the unit after
        // them stays zero.
        char16_t name[WinMm::nameLength + 1] = {};

        // A device that will not describe itself is left out, as JUCE leaves it out.
        if (directory.getName (i, name) != WinMm::noError)
            continue;

        names.add (fromUtf16 (name));

        const auto path = interfacePath (directory.message, i);
        identifiers.add (path.isNotEmpty() ? path : names[names.size() - 1]);
        deviceIndices.push_back (i);
    }

    names.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));
    identifiers.appendNumbersToDuplicates (false, false, juce::CharPointer_UTF8 ("-"), juce::CharPointer_UTF8 (""));

    std::vector<Listed> listed;

    for (size_t i = 0; i < deviceIndices.size(); ++i)
        listed.push_back ({ { names[(int) i], identifiers[(int) i] }, deviceIndices[i] });

    return listed;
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
    return { api.midiInGetNumDevs, api.midiInGetName, api.midiInMessage };
}

WinMmMidiDevices::Directory WinMmMidiDevices::outputs() const
{
    return { api.midiOutGetNumDevs, api.midiOutGetName, api.midiOutMessage };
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
    const auto listed = list (inputs());

    if (const auto* device = find (listed, identifier))
        return checked (WinMmInput::open (api, device->deviceIndex, identifier, receiver), inputs(), identifier);

    return nullptr;
}

std::unique_ptr<MidiDevices::Output> WinMmMidiDevices::openOutput (const juce::String& identifier)
{
    const auto listed = list (outputs());

    if (const auto* device = find (listed, identifier))
        return checked (WinMmOutput::open (api, device->deviceIndex), outputs(), identifier);

    return nullptr;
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
