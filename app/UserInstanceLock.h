#pragma once

#include <juce_core/juce_core.h>

/**
    One copy of the program per person on Linux: a lock on a file of the user's own, held while
    this object lives. The file is "FootswitchSetup.lock", made with mode 0600 if missing, in the
    first of the given folders where it can be made; the lock goes with the process, however it
    ends.

    Only the file is locked, never waited for: a copy of this person's that holds it is found at
    once, and nobody else can open it. The file is never followed through a link. Anything else
    at its place (a link, a file of another user, a file with another name of its own) is taken
    away and the file made afresh: this person's copies only ever leave a plain file of their own
    there. While that is done the folder is locked for a moment, so that two copies starting at
    once cannot both win; a folder that someone else keeps locked is waited for 250 ms at most.
*/
class UserInstanceLock
{
public:
    enum class State
    {
        held,               // this copy holds it
        heldElsewhere,      // another copy of this person's holds it
        unavailable         // the lock could be made in none of the folders
    };

    explicit UserInstanceLock (const juce::Array<juce::File>& folders);
    ~UserInstanceLock();

    State getState() const   { return state; }

    /** The folder whose lock decided the state; none when unavailable. */
    juce::File getFolder() const   { return folder; }

    /** Why the lock could not be made in each folder tried before the one that decided. */
    juce::String getProblems() const   { return problems; }

    /** "Brenvo" in the person's runtime folder (XDG_RUNTIME_DIR) where there is one that only
        they can reach, then the log's folder, "Brenvo" in the user's application-data folder.
    */
    static juce::Array<juce::File> getDefaultFolders();

    static constexpr const char* fileName = "FootswitchSetup.lock";

private:
    State takeIn (const juce::File& folderToTry);
    State take (int folderHandle);
    int openOwnFile (int folderHandle, bool& somethingElseIsThere) const;
    int replaceWithOwnFile (int folderHandle) const;

    int handle = -1;
    State state = State::unavailable;
    juce::File folder;
    juce::String problems;

    JUCE_DECLARE_NON_COPYABLE (UserInstanceLock)
};
