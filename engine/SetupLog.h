#pragma once

#include <juce_core/juce_core.h>

/** The append-only record of discoveries and outcomes:
    "FootswitchSetup.log" in the folder "Brenvo" of the user's application-data folder.
*/
namespace SetupLog
{
    juce::File getFile();

    /** Appends one time-stamped line, CR LF terminated, UTF-8. Failures are ignored. */
    void append (const juce::String& message);
}
