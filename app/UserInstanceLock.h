#pragma once

#include <juce_core/juce_core.h>

/**
    One copy of the program per person on Linux: a lock on a file of the user's own, held while
    this object lives. The file is "FootswitchSetup.lock" in the given folder, made with mode
    0600 if missing; the lock goes with the process, however it ends.

    The file is never followed through a link. Anything else at its place (a link, a file of
    another user, a file with another name of its own) is taken away and the file made afresh:
    this person's copies only ever leave a plain file of their own there. The folder stays
    locked while that is decided, so two copies starting at once cannot both win.
*/
class UserInstanceLock
{
public:
    enum class State
    {
        held,               // this copy holds it
        heldElsewhere,      // another copy of this person's holds it
        unavailable         // the lock could not be made (no folder, a read-only disk)
    };

    explicit UserInstanceLock (const juce::File& folder);
    ~UserInstanceLock();

    State getState() const   { return state; }

    /** "Brenvo" in the user's application-data folder: the log's folder. */
    static juce::File getDefaultFolder();

    static constexpr const char* fileName = "FootswitchSetup.lock";

private:
    State take (int folderHandle);
    int openOwnFile (int folderHandle) const;

    int handle = -1;
    State state = State::unavailable;

    JUCE_DECLARE_NON_COPYABLE (UserInstanceLock)
};
