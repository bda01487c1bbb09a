#include "TemporaryAppDataFolder.h"

#include <cstdlib>

TemporaryAppDataFolder::TemporaryAppDataFolder()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                .getNonexistentChildFile ("FootswitchTestHome", {}, false)),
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
