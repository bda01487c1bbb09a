# The engine's sources, for the program's build and for the fuzz targets' build of their own.

set(FOOTSWITCH_ENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../engine/DataMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/FootswitchMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/HexText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/ProgrammeSummary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/SetupLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/Station.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/SystemMidiDevices.cpp)

# The Windows MIDI back end. It runs anywhere on a table of WinMM's functions, so that the tests
# build it on Linux with a fake driver; only the table filled with Windows' own is Windows-only.
set(FOOTSWITCH_WINMM_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../engine/WinMmAbandonedMemory.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/WinMmInput.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/WinMmMidiDevices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/WinMmOutput.cpp)

if(WIN32)
    list(APPEND FOOTSWITCH_ENGINE_SOURCES
        ${FOOTSWITCH_WINMM_SOURCES}
        ${CMAKE_CURRENT_LIST_DIR}/../engine/WinMmSystemApi.cpp)
else()
    list(APPEND FOOTSWITCH_ENGINE_SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/../engine/JuceMidiDevices.cpp)
endif()
