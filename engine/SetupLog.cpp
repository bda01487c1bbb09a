#include "SetupLog.h"

#include "AppendOnlyFile.h"

#include <atomic>
#include <iostream>

namespace
{
    bool needsEscape (juce::juce_wchar c)
    {
        return c < 0x20                        // C0
            || (c >= 0x7f && c <= 0x9f)        // DEL and C1
            || c == 0x061c                     // Arabic letter mark
            || c == 0x200e || c == 0x200f      // left-to-right and right-to-left marks
            || (c >= 0x2028 && c <= 0x202e)    // line and paragraph separators, embeddings and overrides
            || (c >= 0x2066 && c <= 0x2069);   // isolates
    }

    juce::String escaped (juce::juce_wchar c)
    {
        if (c == '\\')
            return "\\\\";

        if (needsEscape (c))
            return "\\u" + juce::String::toHexString ((int) c).paddedLeft ('0', 4).toUpperCase();

        return juce::String::charToString (c);
    }

    /** Says on standard error, the first time only, that the log cannot be written: whoever
        starts the program from a terminal learns it, and the window goes on as it was.
    */
    void reportLost (const juce::File& file, const juce::String& why)
    {
        static std::atomic<bool> reported { false };

        if (! reported.exchange (true))
            std::cerr << "Brenvo Footswitch Setup: cannot write the log " << file.getFullPathName()
                      << " (" << why << "); its lines are lost" << std::endl;
    }
}

juce::File SetupLog::getFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Brenvo")
               .getChildFile ("FootswitchSetup.log");
}

void SetupLog::append (const juce::String& message)
{
    const auto file = getFile();

    // A log that cannot be written changes nothing of what the user sees.
    file.getParentDirectory().createDirectory();

    juce::MemoryOutputStream line;
    line.writeText (juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + message + "\n",
                    false, false, "\r\n");

    // Whole or not at all (a part that went out is blanked), after whatever else the file
    // holds by then.
    AppendOnlyFile out (file);

    if (! out.appendWhole (line.getData(), line.getDataSize()))
        reportLost (file, out.getError());
}

juce::String SetupLog::escapeOutsideText (const juce::String& text)
{
    juce::String result;
    int length = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto piece = escaped (p.getAndAdvance());
        length += piece.length();

        if (length > maxOutsideTextLength)
            return result + "\\...";

        result += piece;
    }

    return result;
}
