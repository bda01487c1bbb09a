# The project's own code builds with JUCE's recommended warnings. The project's scripts, and so
# CI, make them errors; a plain build does not, so that a compiler newer than ours, with warnings
# of its own, still builds the program.
#
# Targets link FootswitchWarnings privately.

option(FOOTSWITCH_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors" OFF)

if(NOT TARGET FootswitchWarnings)
    add_library(FootswitchWarnings INTERFACE)
    target_link_libraries(FootswitchWarnings INTERFACE juce::juce_recommended_warning_flags)

    if(FOOTSWITCH_WARNINGS_AS_ERRORS)
        target_compile_options(FootswitchWarnings INTERFACE -Werror)
    endif()
endif()
