#pragma once

#include <cstdint>

/**
    What the Windows MIDI back end needs of WinMM, Windows' multimedia API: a few of its types and
    values, mirrored here, and one table of the functions it calls.

    The back end reaches WinMM only through the table, so that it builds and runs anywhere: the
    Windows program fills the table with Windows' own functions (WinMmSystemApi.cpp, which also
    checks that every mirrored layout and value matches <mmsystem.h>), the tests with a fake driver.
*/
namespace WinMm
{
    using Result = std::uint32_t;   // MMRESULT
    using Handle = void*;           // HMIDIIN or HMIDIOUT; only ever handed back to WinMM

    constexpr Result noError      = 0;    // MMSYSERR_NOERROR
    constexpr Result unspecifiedError = 1;   // MMSYSERR_ERROR; also a call that did not return in time
    constexpr Result badDeviceId  = 2;    // MMSYSERR_BADDEVICEID
    constexpr Result stillPlaying = 65;   // MIDIERR_STILLPLAYING

    // The messages a driver calls back with.
    constexpr std::uint32_t mimData      = 0x3c3;   // MIM_DATA: param1 is a short message
    constexpr std::uint32_t mimLongData  = 0x3c4;   // MIM_LONGDATA: param1 is a returned header
    constexpr std::uint32_t mimLongError = 0x3c6;   // MIM_LONGERROR: the same, its data broken off
    constexpr std::uint32_t momDone      = 0x3c9;   // MOM_DONE: param1 is a header sent in full

    constexpr std::uint32_t callbackFunction = 0x30000;   // CALLBACK_FUNCTION

    // Driver messages that ask for a device's interface path (mmddk.h).
    constexpr std::uint32_t queryDeviceInterface     = 0x80c;   // DRV_QUERYDEVICEINTERFACE
    constexpr std::uint32_t queryDeviceInterfaceSize = 0x80d;   // DRV_QUERYDEVICEINTERFACESIZE

    /** A device name's length in UTF-16 units, its terminating zero included (MAXPNAMELEN). */
    constexpr int nameLength = 32;

    /** MIDIHDR: a buffer of MIDI bytes that the program lends to a driver. Packed, as every
        structure of <mmsystem.h> is.
    */
   #pragma pack (push, 1)
    struct MidiHeader
    {
        char* lpData;
        std::uint32_t dwBufferLength;
        std::uint32_t dwBytesRecorded;
        std::uintptr_t dwUser;
        std::uint32_t dwFlags;
        MidiHeader* lpNext;
        std::uintptr_t reserved;
        std::uint32_t dwOffset;
        std::uintptr_t dwReserved[8];
    };
   #pragma pack (pop)

    constexpr std::uint32_t headerSize = sizeof (MidiHeader);

    /** MIDIINCAPSW and MIDIOUTCAPSW: what a driver says of a device. szPname is its name, ending
        with a zero only if it is shorter than the field: a driver may fill every unit.
    */
   #pragma pack (push, 1)
    struct MidiInCaps
    {
        std::uint16_t wMid, wPid;
        std::uint32_t vDriverVersion;
        char16_t szPname[nameLength];
        std::uint32_t dwSupport;
    };

    struct MidiOutCaps
    {
        std::uint16_t wMid, wPid;
        std::uint32_t vDriverVersion;
        char16_t szPname[nameLength];
        std::uint16_t wTechnology, wVoices, wNotes, wChannelMask;
        std::uint32_t dwSupport;
    };
   #pragma pack (pop)

    /** A driver's callback (MIDIINPROC, MIDIOUTPROC), with the instance given when opening. */
    using Callback = void (*) (Handle, std::uint32_t message, std::uintptr_t instance,
                               std::uintptr_t param1, std::uintptr_t param2);

    /** The WinMM functions the back end calls, each as WinMM declares it (the wide-character
        ones where there are two).
    */
    struct Api
    {
        std::uint32_t (*midiInGetNumDevs)();
        Result (*midiInGetDevCapsW) (std::uintptr_t device, MidiInCaps*, std::uint32_t size);
        Result (*midiInMessage) (Handle, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
        Result (*midiInGetID) (Handle, std::uint32_t* device);
        Result (*midiInOpen) (Handle*, std::uint32_t device, Callback, std::uintptr_t instance, std::uint32_t flags);
        Result (*midiInPrepareHeader) (Handle, MidiHeader*, std::uint32_t size);
        Result (*midiInUnprepareHeader) (Handle, MidiHeader*, std::uint32_t size);
        Result (*midiInAddBuffer) (Handle, MidiHeader*, std::uint32_t size);
        Result (*midiInStart) (Handle);
        Result (*midiInStop) (Handle);
        Result (*midiInReset) (Handle);
        Result (*midiInClose) (Handle);

        std::uint32_t (*midiOutGetNumDevs)();
        Result (*midiOutGetDevCapsW) (std::uintptr_t device, MidiOutCaps*, std::uint32_t size);
        Result (*midiOutMessage) (Handle, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
        Result (*midiOutGetID) (Handle, std::uint32_t* device);
        Result (*midiOutOpen) (Handle*, std::uint32_t device, Callback, std::uintptr_t instance, std::uint32_t flags);
        Result (*midiOutPrepareHeader) (Handle, MidiHeader*, std::uint32_t size);
        Result (*midiOutUnprepareHeader) (Handle, MidiHeader*, std::uint32_t size);
        Result (*midiOutLongMsg) (Handle, MidiHeader*, std::uint32_t size);
        Result (*midiOutShortMsg) (Handle, std::uint32_t message);
        Result (*midiOutReset) (Handle);
        Result (*midiOutClose) (Handle);
    };

    /** Windows' own functions. Only the Windows program has them. */
    const Api& systemApi();
}
