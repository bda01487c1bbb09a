#include "SystemMidiDevices.h"

#if JUCE_WINDOWS
 #include "winmm/WinMmMidiDevices.h"
#else
 #include "juce/JuceMidiDevices.h"
#endif

// On Windows the program talks MIDI through its own WinMM back end: JUCE's loses SysEx replies
// that arrive at once and can wait for good on a footswitch that was pulled out.
MidiDevices& systemMidiDevices()
{
   #if JUCE_WINDOWS
    static WinMmMidiDevices devices (WinMm::systemApi());
   #else
    static JuceMidiDevices devices;
   #endif
    return devices;
}
