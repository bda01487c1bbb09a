# The engine's sources, for the program's build and for the fuzz targets' build of their own.

set(FOOTSWITCH_ENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../engine/DataMessage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/FootswitchMessages.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/HexText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/JuceMidiDevices.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/ProgrammeSummary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/SetupLog.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/Station.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../engine/SystemMidiDevices.cpp)
