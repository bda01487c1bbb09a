#pragma once

#include "engine/StationStatus.h"

#include <optional>

/**
    Decides what a screen reader is told as the engine's status changes: the title and detail of
    each new status, once. Progress within a status is not told, so that the 34 steps of a setup
    do not become 34 announcements.
*/
class StatusAnnouncer
{
public:
    /** The announcement for the status just read, or an empty string if it shows nothing new. */
    juce::String announcementFor (const StationStatus& status);

private:
    std::optional<StationStatus> lastAnnounced;
};
