#include "TemporaryAppDataFolder.h"

#include <cstdio>
#include <cstdlib>

namespace
{
    /** mkdtemp picks the name and makes the folder in one step, so test programs that start
        together never share a folder: a name that was free a moment ago may be taken by the
        time it is made, and the first program to finish would delete the others' logs.
        Without a folder of its own no test may run, since it would write to a real user's log.
    */
    juce::File createUniqueFolder()
    {
        auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                        .getChildFile ("FootswitchTestHome-XXXXXX").getFullPathName().toStdString();

        if (mkdtemp (path.data()) == nullptr)
        {
            std::perror ("cannot make a temporary home folder");
            std::abort();
        }

        return juce::File (path);
    }
}

TemporaryAppDataFolder::TemporaryAppDataFolder()
    : root (createUniqueFolder()),
      previousHome (getVariable ("HOME")),
      previousConfigHome (getVariable ("XDG_CONFIG_HOME"))
{
    const auto configHome = root.getChildFile (".config");
    configHome.createDirectory();

    setVariable ("HOME", root.getFullPathName().toStdString());
    setVariable ("XDG_CONFIG_HOME", configHome.getFullPathName().toStdString());
}

TemporaryAppDataFolder::~TemporaryAppDataFolder()
{
    setVariable ("HOME", previousHome);
    setVariable ("XDG_CONFIG_HOME", previousConfigHome);
    root.deleteRecursively();
}

bool TemporaryAppDataFolder::isInEffect() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).isAChildOf (root);
}

std::optional<std::string> TemporaryAppDataFolder::getVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);

    return std::nullopt;
}

void TemporaryAppDataFolder::setVariable (const char* name, const std::optional<std::string>& value)
{
    if (value.has_value())
        setenv (name, value->c_str(), 1);
    else
        unsetenv (name);
}
