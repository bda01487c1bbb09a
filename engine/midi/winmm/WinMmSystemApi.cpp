// WinMM's own functions for the Windows program, and the proof that WinMmApi.h mirrors WinMM.

#include "WinMmApi.h"

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>

#include <cstddef>

// The same width fixes the layouts compared below: pointers and DWORD_PTR fields take eight bytes
// here, so the offsets hold for this build and would differ in a 32-bit one.
static_assert (sizeof (void*) == 8,
               "64-bit only: there, CALLBACK is the one calling convention, so WinMm::Callback "
               "can be handed to WinMM as it is");

// Results convert implicitly and handles by static_cast, so a difference in width would cut values
// short without an error at the call.
static_assert (sizeof (MMRESULT) == sizeof (WinMm::Result));
static_assert (sizeof (HMIDIIN) == sizeof (WinMm::Handle) && sizeof (HMIDIOUT) == sizeof (WinMm::Handle));
// Device indexes, message numbers, structure sizes and open flags cross in these types.
static_assert (sizeof (UINT) == sizeof (std::uint32_t) && sizeof (DWORD) == sizeof (std::uint32_t));
// Carries the callback's address, the instance number given at open and the callback's parameters.
// WinMmOutput compares one of those parameters with a header's address, so no bit may be lost.
static_assert (sizeof (DWORD_PTR) == sizeof (std::uintptr_t));

// The size that DRV_QUERYDEVICEINTERFACESIZE writes is a ULONG, read as a std::uint32_t.
static_assert (sizeof (ULONG) == sizeof (std::uint32_t));
// The driver writes interface paths, and WinMM device names, as WCHAR units into char16_t arrays.
static_assert (sizeof (WCHAR) == sizeof (char16_t));

// The mirrored constants are compared by value, so a wrong one stops the build here instead of
// misleading code that never sees the Windows headers.
static_assert (WinMm::noError == MMSYSERR_NOERROR);
static_assert (WinMm::unspecifiedError == MMSYSERR_ERROR);
// The one refusal that openListed tries again; with a wrong value it would give up at once on a
// device that is merely not ready yet.
static_assert (WinMm::badDeviceId == MMSYSERR_BADDEVICEID);
static_assert (WinMm::stillPlaying == MIDIERR_STILLPLAYING);
static_assert (WinMm::mimData == MIM_DATA);
static_assert (WinMm::mimLongData == MIM_LONGDATA);
static_assert (WinMm::mimLongError == MIM_LONGERROR);
// WinMmOutput's callback drops every other message, so a wrong value would let each long send run
// into its deadline and mark the output lost.
static_assert (WinMm::momDone == MOM_DONE);
static_assert (WinMm::callbackFunction == CALLBACK_FUNCTION);
static_assert (WinMm::queryDeviceInterface == DRV_QUERYDEVICEINTERFACE);
static_assert (WinMm::queryDeviceInterfaceSize == DRV_QUERYDEVICEINTERFACESIZE);
static_assert (WinMm::nameLength == MAXPNAMELEN);

// WinMM fills this structure through a reinterpreted pointer, so each field must lie where WinMM
// writes it; equal size alone would not show two swapped fields. The name starts at byte 8 and
// takes 32 units of two bytes, which puts dwSupport at 72 and the end at 76.
static_assert (sizeof (WinMm::MidiInCaps) == sizeof (MIDIINCAPSW));
static_assert (offsetof (WinMm::MidiInCaps, wMid)           == offsetof (MIDIINCAPSW, wMid));
static_assert (offsetof (WinMm::MidiInCaps, wPid)           == offsetof (MIDIINCAPSW, wPid));
static_assert (offsetof (WinMm::MidiInCaps, vDriverVersion) == offsetof (MIDIINCAPSW, vDriverVersion));
static_assert (offsetof (WinMm::MidiInCaps, szPname)        == offsetof (MIDIINCAPSW, szPname));
static_assert (offsetof (WinMm::MidiInCaps, dwSupport)      == offsetof (MIDIINCAPSW, dwSupport));
// A shorter array followed by padding would pass the offset checks, so its length is compared too.
static_assert (sizeof (WinMm::MidiInCaps::szPname) == sizeof (MIDIINCAPSW::szPname));

// Matches the input structure up to the name; then four 16-bit fields lie at 72, 74, 76 and 78,
// and dwSupport at 80.
static_assert (sizeof (WinMm::MidiOutCaps) == sizeof (MIDIOUTCAPSW));
static_assert (offsetof (WinMm::MidiOutCaps, wMid)           == offsetof (MIDIOUTCAPSW, wMid));
static_assert (offsetof (WinMm::MidiOutCaps, wPid)           == offsetof (MIDIOUTCAPSW, wPid));
static_assert (offsetof (WinMm::MidiOutCaps, vDriverVersion) == offsetof (MIDIOUTCAPSW, vDriverVersion));
static_assert (offsetof (WinMm::MidiOutCaps, szPname)        == offsetof (MIDIOUTCAPSW, szPname));
static_assert (offsetof (WinMm::MidiOutCaps, wTechnology)    == offsetof (MIDIOUTCAPSW, wTechnology));
static_assert (offsetof (WinMm::MidiOutCaps, wVoices)        == offsetof (MIDIOUTCAPSW, wVoices));
static_assert (offsetof (WinMm::MidiOutCaps, wNotes)         == offsetof (MIDIOUTCAPSW, wNotes));
static_assert (offsetof (WinMm::MidiOutCaps, wChannelMask)   == offsetof (MIDIOUTCAPSW, wChannelMask));
static_assert (offsetof (WinMm::MidiOutCaps, dwSupport)      == offsetof (MIDIOUTCAPSW, dwSupport));
static_assert (sizeof (WinMm::MidiOutCaps::szPname) == sizeof (MIDIOUTCAPSW::szPname));

// The driver reads and writes the header in place while it holds it. Packing matters here: dwFlags
// ends at byte 28, where a byte-packed structure puts the lpNext pointer, while natural alignment
// would move it to 32.
static_assert (sizeof (WinMm::MidiHeader) == sizeof (MIDIHDR));
static_assert (offsetof (WinMm::MidiHeader, lpData)          == offsetof (MIDIHDR, lpData));
static_assert (offsetof (WinMm::MidiHeader, dwBufferLength)  == offsetof (MIDIHDR, dwBufferLength));
static_assert (offsetof (WinMm::MidiHeader, dwBytesRecorded) == offsetof (MIDIHDR, dwBytesRecorded));
static_assert (offsetof (WinMm::MidiHeader, dwUser)          == offsetof (MIDIHDR, dwUser));
static_assert (offsetof (WinMm::MidiHeader, dwFlags)         == offsetof (MIDIHDR, dwFlags));
static_assert (offsetof (WinMm::MidiHeader, lpNext)          == offsetof (MIDIHDR, lpNext));
static_assert (offsetof (WinMm::MidiHeader, reserved)        == offsetof (MIDIHDR, reserved));
static_assert (offsetof (WinMm::MidiHeader, dwOffset)        == offsetof (MIDIHDR, dwOffset));
static_assert (offsetof (WinMm::MidiHeader, dwReserved)      == offsetof (MIDIHDR, dwReserved));

namespace
{
    // Reinterprets in place and must not copy: the driver keeps this address after the call, and
    // its callback names the finished header by it.
    MIDIHDR* toMidiHdr (WinMm::MidiHeader* header)
    {
        return reinterpret_cast<MIDIHDR*> (header);
    }

    WinMm::Api makeSystemApi()
    {
        // Starts zeroed, so a function added to Api but not assigned below would be a null
        // pointer. The lambdas capture nothing, which lets them convert to plain function
        // pointers.
        WinMm::Api api {};

        api.midiInGetNumDevs = [] () -> std::uint32_t { return midiInGetNumDevs(); };

        api.midiInGetDevCapsW = [] (std::uintptr_t device, WinMm::MidiInCaps* caps, std::uint32_t size) -> WinMm::Result
        {
            return midiInGetDevCapsW (device, reinterpret_cast<MIDIINCAPSW*> (caps), size);
        };

        // The handle may really be a device index, as interfacePath passes it: index 2 arrives as
        // the pointer value 2. The cast leaves that value alone, and nothing here may dereference
        // it.
        api.midiInMessage = [] (WinMm::Handle handle, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2) -> WinMm::Result
        {
            return midiInMessage (static_cast<HMIDIIN> (handle), message, param1, param2);
        };

        api.midiInGetID = [] (WinMm::Handle handle, std::uint32_t* device) -> WinMm::Result
        {
            // Stays 0 if WinMM writes nothing. Since 0 is also a real index, the caller must look
            // at the result before using it.
            UINT id = 0;
            const auto result = midiInGetID (static_cast<HMIDIIN> (handle), &id);
            *device = id;
            return result;
        };

        api.midiInOpen = [] (WinMm::Handle* handle, std::uint32_t device, WinMm::Callback callback,
                             std::uintptr_t instance, std::uint32_t flags) -> WinMm::Result
        {
            // WinMM needs an HMIDIIN to write to, so the handle goes through a local; the caller
            // gets nullptr if none was written.
            HMIDIIN opened = nullptr;
            const auto result = midiInOpen (&opened, device, reinterpret_cast<DWORD_PTR> (callback), instance, flags);
            *handle = opened;
            return result;
        };

        api.midiInPrepareHeader = [] (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size) -> WinMm::Result
        {
            return midiInPrepareHeader (static_cast<HMIDIIN> (handle), toMidiHdr (header), size);
        };

        api.midiInUnprepareHeader = [] (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size) -> WinMm::Result
        {
            return midiInUnprepareHeader (static_cast<HMIDIIN> (handle), toMidiHdr (header), size);
        };

        // The header must have been prepared on this handle, and it belongs to the driver until
        // the callback returns it.
        api.midiInAddBuffer = [] (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size) -> WinMm::Result
        {
            return midiInAddBuffer (static_cast<HMIDIIN> (handle), toMidiHdr (header), size);
        };

        api.midiInStart = [] (WinMm::Handle handle) -> WinMm::Result { return midiInStart (static_cast<HMIDIIN> (handle)); };
        api.midiInStop  = [] (WinMm::Handle handle) -> WinMm::Result { return midiInStop (static_cast<HMIDIIN> (handle)); };
        // Gives the queued buffers back through the callback; closing is refused while the driver
        // still holds some.
        api.midiInReset = [] (WinMm::Handle handle) -> WinMm::Result { return midiInReset (static_cast<HMIDIIN> (handle)); };
        api.midiInClose = [] (WinMm::Handle handle) -> WinMm::Result { return midiInClose (static_cast<HMIDIIN> (handle)); };

        api.midiOutGetNumDevs = [] () -> std::uint32_t { return midiOutGetNumDevs(); };

        api.midiOutGetDevCapsW = [] (std::uintptr_t device, WinMm::MidiOutCaps* caps, std::uint32_t size) -> WinMm::Result
        {
            return midiOutGetDevCapsW (device, reinterpret_cast<MIDIOUTCAPSW*> (caps), size);
        };

        api.midiOutMessage = [] (WinMm::Handle handle, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2) -> WinMm::Result
        {
            return midiOutMessage (static_cast<HMIDIOUT> (handle), message, param1, param2);
        };

        api.midiOutGetID = [] (WinMm::Handle handle, std::uint32_t* device) -> WinMm::Result
        {
            UINT id = 0;
            const auto result = midiOutGetID (static_cast<HMIDIOUT> (handle), &id);
            *device = id;
            return result;
        };

        api.midiOutOpen = [] (WinMm::Handle* handle, std::uint32_t device, WinMm::Callback callback,
                              std::uintptr_t instance, std::uint32_t flags) -> WinMm::Result
        {
            HMIDIOUT opened = nullptr;
            // The callback can run before this returns, and so before the caller's handle is set.
            // It has to find its target by the instance number, as WinMmOutput's does.
            const auto result = midiOutOpen (&opened, device, reinterpret_cast<DWORD_PTR> (callback), instance, flags);
            *handle = opened;
            return result;
        };

        api.midiOutPrepareHeader = [] (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size) -> WinMm::Result
        {
            return midiOutPrepareHeader (static_cast<HMIDIOUT> (handle), toMidiHdr (header), size);
        };

        // Refused with stillPlaying while the driver is still sending the header, so sendPiece
        // waits for momDone first.
        api.midiOutUnprepareHeader = [] (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size) -> WinMm::Result
        {
            return midiOutUnprepareHeader (static_cast<HMIDIOUT> (handle), toMidiHdr (header), size);
        };

        // Success means only that the driver took the header. The bytes must stay in place until
        // momDone, which may even arrive before this call returns.
        api.midiOutLongMsg = [] (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size) -> WinMm::Result
        {
            return midiOutLongMsg (static_cast<HMIDIOUT> (handle), toMidiHdr (header), size);
        };

        // The status byte is lowest: sendShort packs 0x90, 0x3C, 0x64 into 0x00643C90.
        api.midiOutShortMsg = [] (WinMm::Handle handle, std::uint32_t message) -> WinMm::Result
        {
            return midiOutShortMsg (static_cast<HMIDIOUT> (handle), message);
        };

        // Makes the driver return headers it still holds, which a lost WinMmOutput needs before it
        // can close.
        api.midiOutReset = [] (WinMm::Handle handle) -> WinMm::Result { return midiOutReset (static_cast<HMIDIOUT> (handle)); };
        api.midiOutClose = [] (WinMm::Handle handle) -> WinMm::Result { return midiOutClose (static_cast<HMIDIOUT> (handle)); };

        return api;
    }
}

const WinMm::Api& WinMm::systemApi()
{
    // Built on the first call, once even if several threads arrive together, and kept until the
    // program ends, so objects such as WinMmMidiDevices can hold a reference to it.
    static const Api api = makeSystemApi();
    return api;
}
