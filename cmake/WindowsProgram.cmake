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
