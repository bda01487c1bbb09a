#include "StatusAnnouncer.h"

namespace
{
    bool showsTheSame (const StationStatus& a, const StationStatus& b)
    {
        return a.state == b.state && a.title == b.title && a.detail == b.detail;
    }

    /** The text with a full stop if it has no closing punctuation, so that a screen reader pauses
        between "Your footswitch is ready" and the detail that follows it.
    */
    juce::String asSentence (const juce::String& text)
    {
        const auto trimmed = text.trim();

        if (trimmed.isEmpty() || juce::String (".!?").containsChar (trimmed.getLastCharacter()))
            return trimmed;

        return trimmed + ".";
    }
}

juce::String StatusAnnouncer::announcementFor (const StationStatus& status)
{
    if (lastAnnounced.has_value() && showsTheSame (*lastAnnounced, status))
        return {};

    lastAnnounced = status;
    return (asSentence (status.title) + " " + asSentence (status.detail)).trim();
}
