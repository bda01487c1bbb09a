#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/**
    Points the user's application-data folder at a fresh, empty temporary folder for as long as
    it lives, so that a test that writes the setup log never touches a real user's log.

    On Linux, JUCE 7 finds that folder as ~/.config and pays no heed to XDG_CONFIG_HOME, so HOME
    is pointed at the temporary folder, and XDG_CONFIG_HOME at its .config, which gives the same
    folder either way. Create it before anything asks for the folder, and while no other thread
    is running that might read the environment.
*/
class TemporaryAppDataFolder
{
public:
    TemporaryAppDataFolder();

    /** Puts HOME and XDG_CONFIG_HOME back and deletes the temporary folder. */
    ~TemporaryAppDataFolder();

    /** The temporary home folder that everything lives in. */
    juce::File getRoot() const   { return root; }

    /** True when JUCE's application-data folder now lies inside the temporary folder. */
    bool isInEffect() const;

private:
    static std::optional<std::string> getVariable (const char* name);
    static void setVariable (const char* name, const std::optional<std::string>& value);

    juce::File root;
    std::optional<std::string> previousHome, previousConfigHome;

    JUCE_DECLARE_NON_COPYABLE (TemporaryAppDataFolder)
};
