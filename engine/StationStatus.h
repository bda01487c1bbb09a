#pragma once

#include <juce_core/juce_core.h>

/** What the engine is doing, as published to the screen. */
enum class StationState : juce::int32
{
    Idle         = 0,
    Busy         = 1,
    Ready        = 2,
    AlreadySetUp = 3,
    Failed       = 4
};

/** The engine's published status: copied whole, never piecemeal. */
struct StationStatus
{
    StationState state = StationState::Idle;
    juce::String title;
    juce::String detail;
    float progress = -1.0f;   // -1 means no measured progress, otherwise 0..1
};
