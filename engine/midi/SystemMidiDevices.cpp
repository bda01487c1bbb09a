#include "SystemMidiDevices.h"

#if JUCE_WINDOWS
 #include "winmm/WinMmMidiDevices.h"
#else
 #include "alsa/AlsaMidiDevices.h"

namespace
{
    // Other programs list the sequencer client under the application's name, as they did
    // with JUCE's back end, which called it "JUCE" when there was no application.
    juce::String clientName()
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            return app->getApplicationName();

        return "JUCE";
    }
}
#endif

// Each platform has a back end of the program's own. On Windows, JUCE's loses SysEx replies
// that arrive at once and can wait for good on a footswitch that was pulled out; on Linux, it
// joins the SysEx of every input in one buffer, lets an unended one grow without limit and
// reads port names as Latin-1.
MidiDevices& systemMidiDevices()
{
   #if JUCE_WINDOWS
    static WinMmMidiDevices devices (WinMm::systemApi());
   #else
    static AlsaMidiDevices devices (clientName());
   #endif
    return devices;
}
