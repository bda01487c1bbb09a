/*
 * Builds the one JUCE-backed device set on the first call.
 */
#include "SystemMidiDevices.h"

#include "JuceMidiDevices.h"

MidiDevices& systemMidiDevices()
{
    static JuceMidiDevices devices;
    return devices;
}
