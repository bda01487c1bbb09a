# JUCE's CMake API compiles its modules into every target that links them. This compiles them
# once, into a static library that the program, the tests and the tools link like any other.
#
#   add_juce_static_library(<target> <juce module target>...)

function(add_juce_static_library target)
    add_library(${target} STATIC)

    target_link_libraries(${target}
        PRIVATE
            ${ARGN}
        PUBLIC
            juce::juce_recommended_config_flags)

    target_compile_definitions(${target}
        PUBLIC
            JUCE_STANDALONE_APPLICATION=1
            JUCE_WEB_BROWSER=0
            JUCE_USE_CURL=0
            JUCE_MODAL_LOOPS_PERMITTED=0
        INTERFACE
            $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)

    target_include_directories(${target}
        INTERFACE
            $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)

    # JUCE 8 has no splash screen; JUCE 7 needs it switched off explicitly (allowed under the GPL).
    if(JUCE_VERSION VERSION_LESS 8)
        target_compile_definitions(${target} PUBLIC JUCE_DISPLAY_SPLASH_SCREEN=0)
    endif()
endfunction()
