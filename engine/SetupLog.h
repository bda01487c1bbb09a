#pragma once

#include <juce_core/juce_core.h>

/** The append-only record of discoveries and outcomes:
    "FootswitchSetup.log" in the folder "Brenvo" of the user's application-data folder.
*/
namespace SetupLog
{
    juce::File getFile();

    /** Appends one time-stamped line, CR LF terminated, UTF-8, after whatever the file holds
        by then, whole or not at all: a part that went out is blanked (see AppendOnlyFile).
        Never fails towards the caller; the first line of a run that cannot be written is
        named on standard error, once.
    */
    void append (const juce::String& message);

    /** Text from outside the program, such as a port's name, made fit for a line of the log: it
        cannot start a line of its own or reorder what the line shows.

        Control characters (C0, DEL and C1), the bidirectional controls and the Unicode line and
        paragraph separators become \uXXXX (four hexadecimal digits), and a backslash becomes \\.
        A result longer than maxOutsideTextLength characters is cut after the last whole
        character or escape that fits and ends in \... , which nothing else can produce.
    */
    juce::String escapeOutsideText (const juce::String& text);

    constexpr int maxOutsideTextLength = 200;
}
