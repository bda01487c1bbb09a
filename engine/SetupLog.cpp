#include "SetupLog.h"

juce::File SetupLog::getFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
               .getChildFile ("Brenvo")
               .getChildFile ("FootswitchSetup.log");
}

void SetupLog::append (const juce::String& message)
{
    const auto file = getFile();

    // A log that cannot be written is lost quietly: the user only ever sees the status.
    file.getParentDirectory().createDirectory();

    const auto line = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M:%S  ") + message + "\n";
    file.appendText (line, false, false, "\r\n");
}
