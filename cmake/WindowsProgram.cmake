# The Windows program: FootswitchSetup.exe with its own icons, version block and manifest, linked
# so that it needs nothing on the user's machine beyond Windows' own DLLs.

set(windowsResources ${CMAKE_CURRENT_SOURCE_DIR}/resources/windows)
set(programIcon ${CMAKE_CURRENT_BINARY_DIR}/FootswitchSetup.ico)

# juce_add_gui_app adds a resources.rc of its own with a second version block; the program
# carries only ours.
get_target_property(juceGeneratedSources FootswitchSetup JUCE_GENERATED_SOURCES_DIRECTORY)
get_target_property(programSources FootswitchSetup SOURCES)
list(REMOVE_ITEM programSources ${juceGeneratedSources}/resources.rc)
set_property(TARGET FootswitchSetup PROPERTY SOURCES ${programSources})

add_custom_command(OUTPUT ${programIcon}
    COMMAND python3 ${windowsResources}/make_icon.py
            ${CMAKE_CURRENT_SOURCE_DIR}/resources/brenvo_logo.png ${programIcon}
    DEPENDS ${windowsResources}/make_icon.py ${CMAKE_CURRENT_SOURCE_DIR}/resources/brenvo_logo.png
    VERBATIM)

# windres finds the icon and the manifest through the include path.
set_source_files_properties(${windowsResources}/FootswitchSetup.rc PROPERTIES
    INCLUDE_DIRECTORIES "${CMAKE_CURRENT_BINARY_DIR};${windowsResources}"
    OBJECT_DEPENDS "${programIcon};${windowsResources}/FootswitchSetup.manifest")

target_sources(FootswitchSetup PRIVATE ${windowsResources}/FootswitchSetup.rc ${programIcon})

set_target_properties(FootswitchSetup PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# -static takes the C and C++ runtimes and winpthread from their static archives; zlib, libpng and
# libjpeg are static libraries already. -s leaves out the symbol table.
target_link_options(FootswitchSetup PRIVATE -static -s)

# scripts/build-windows.sh sets SOURCE_DATE_EPOCH to the commit's time, which GCC then compiles in
# as __DATE__ and __TIME__ and ld writes as the PE time stamp. Ninja does not watch the environment:
# a stamp file holding its value, rewritten only when it changes, compiles again the one JUCE source
# that uses __DATE__ (juce_core, for Time::getCompilationDate) and links the program again.
set(sourceDateEpochStamp ${CMAKE_BINARY_DIR}/source-date-epoch)
add_custom_target(SourceDateEpochStamp
    COMMAND ${CMAKE_COMMAND} -D STAMP=${sourceDateEpochStamp}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/WriteSourceDateEpoch.cmake
    BYPRODUCTS ${sourceDateEpochStamp}
    VERBATIM)
set_source_files_properties(${JUCE_MODULES_DIR}/juce_core/juce_core.cpp PROPERTIES
    OBJECT_DEPENDS ${sourceDateEpochStamp})
add_dependencies(JuceFramework SourceDateEpochStamp)
set_property(TARGET FootswitchSetup APPEND PROPERTY LINK_DEPENDS ${sourceDateEpochStamp})

# What JUCE's UI Automation provider gives Narrator or NVDA, checked under Wine by
# tests/windows/run_accessibility_check.sh. Built beside the program from the same code; not
# shipped with it.
add_executable(FootswitchAccessibilityCheck ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/AccessibilityCheck.cpp)

target_link_libraries(FootswitchAccessibilityCheck
    PRIVATE
        FootswitchSetupCore
        FootswitchWarnings)

set_target_properties(FootswitchAccessibilityCheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(FootswitchAccessibilityCheck PRIVATE -static)
