# The engine's sources, for the program's build and for the fuzz targets' build of their own.

set(footswitchEngine ${CMAKE_CURRENT_LIST_DIR}/../engine)

set(FOOTSWITCH_ENGINE_SOURCES
    ${footswitchEngine}/AppendOnlyFile.cpp
    ${footswitchEngine}/DataMessage.cpp
    ${footswitchEngine}/FootswitchMessages.cpp
    ${footswitchEngine}/HexText.cpp
    ${footswitchEngine}/ProgrammeSummary.cpp
    ${footswitchEngine}/SetupLog.cpp
    ${footswitchEngine}/Station.cpp
    ${footswitchEngine}/midi/SystemMidiDevices.cpp)

# The Windows MIDI back end. It runs anywhere on a table of WinMM's functions, so that the tests
# build it on Linux with a fake driver; only the table filled with Windows' own is Windows-only.
set(FOOTSWITCH_WINMM_SOURCES
    ${footswitchEngine}/midi/winmm/WinMmAbandonedMemory.cpp
    ${footswitchEngine}/midi/winmm/WinMmInput.cpp
    ${footswitchEngine}/midi/winmm/WinMmMidiDevices.cpp
    ${footswitchEngine}/midi/winmm/WinMmOutput.cpp
    ${footswitchEngine}/midi/winmm/WinMmText.cpp)

# The Linux MIDI back end, on the ALSA sequencer (alsa-lib).
set(FOOTSWITCH_ALSA_SOURCES
    ${footswitchEngine}/midi/alsa/AlsaEventReader.cpp
    ${footswitchEngine}/midi/alsa/AlsaInput.cpp
    ${footswitchEngine}/midi/alsa/AlsaMidiDevices.cpp
    ${footswitchEngine}/midi/alsa/AlsaName.cpp
    ${footswitchEngine}/midi/alsa/AlsaOutput.cpp
    ${footswitchEngine}/midi/alsa/AlsaSequencer.cpp
    ${footswitchEngine}/midi/alsa/AlsaSysExAssembler.cpp)

if(WIN32)
    list(APPEND FOOTSWITCH_ENGINE_SOURCES
        ${FOOTSWITCH_WINMM_SOURCES}
        ${footswitchEngine}/midi/winmm/WinMmSystemApi.cpp)
else()
    list(APPEND FOOTSWITCH_ENGINE_SOURCES ${FOOTSWITCH_ALSA_SOURCES})
endif()
