#include "WinMmMidiDevices.h"

#include "WinMmInput.h"
#include "WinMmOutput.h"

namespace
{
    /** Text of at most maxUnits UTF-16 units, ending at the first zero. */
    juce::String fromUtf16 (const char16_t* text, int maxUnits)
    {
        int length = 0;

        while (length < maxUnits && text[length] != 0)
            ++length;

        using Unit = juce::CharPointer_UTF16::CharType;
        const auto* start = reinterpret_cast<const Unit*> (text);
        return juce::String (juce::CharPointer_UTF16 (start), juce::CharPointer_UTF16 (start + length));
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

        char16_t path[512] = {};

        if (size >= sizeof (path)
             || message (device, WinMm::queryDeviceInterface, reinterpret_cast<std::uintptr_t> (path), sizeof (path)) != WinMm::noError)
            return {};

        return fromUtf16 (path, (int) std::size (path));
    }
}

std::vector<WinMmMidiDevices::Listed> WinMmMidiDevices::list (const Directory& directory)
{
    juce::StringArray names, identifiers;
    std::vector<std::uint32_t> deviceIndices;
    const auto numDevices = directory.getNumDevs();

    for (std::uint32_t i = 0; i < numDevices; ++i)
    {
        char16_t name[WinMm::nameLength] = {};

        // A device that will not describe itself is left out, as JUCE leaves it out.
        if (directory.getName (i, name) != WinMm::noError)
            continue;

        names.add (fromUtf16 (name, WinMm::nameLength));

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
        return WinMmInput::open (api, device->deviceIndex, identifier, receiver);

    return nullptr;
}

std::unique_ptr<MidiDevices::Output> WinMmMidiDevices::openOutput (const juce::String& identifier)
{
    const auto listed = list (outputs());

    if (const auto* device = find (listed, identifier))
        return WinMmOutput::open (api, device->deviceIndex);

    return nullptr;
}
