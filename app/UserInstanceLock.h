#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/**
    One copy of the program per person on Linux: locks on files of the user's own, held while
    this object lives and gone with the process, however it ends.

    Every given folder is tried, in order; in each where it can be made, the file
    "FootswitchSetup.lock" is locked. This copy runs only if it holds the lock in every folder
    where it could make one, so that two starts that see different folders (one with a runtime
    folder, one without) still meet in the folder they share. A lock held by another copy in any
    of them ends this one. Every copy tries the folders in the same order and takes what it can
    at once, so that of two starting together one always goes on.

    A folder is used only if it is the user's and nobody else can write to it. Locks are never
    waited for: a copy of this person's that holds one is found at once, and nobody else can
    open the file. The file is never followed through a link. Anything else at its place (a link,
    a file of another user, a file with another mode or with another name of its own) is
    replaced: a fresh file, made and locked as "FootswitchSetup.lock.new", is renamed over it. So
    the place is never empty, and a copy that finds the fresh file locked knows that another one
    is putting its lock in place.
*/
class UserInstanceLock
{
public:
    enum class State
    {
        held,               // this copy holds the lock in every folder where it can be made
        heldElsewhere,      // another copy of this person's holds it in one of the folders
        unavailable         // the lock could be made in none of the folders
    };

    explicit UserInstanceLock (const juce::Array<juce::File>& folders);
    ~UserInstanceLock();

    State getState() const   { return state; }

    /** Where this copy holds the lock; when another copy holds one, the folder where it does. */
    juce::Array<juce::File> getFolders() const   { return folders; }

    /** Why the lock could not be made in each folder where it could not; empty when it could in all. */
    juce::String getProblems() const   { return problems; }

    /** "Brenvo" in the person's runtime folder (XDG_RUNTIME_DIR) where there is one that only
        they can reach, then the log's folder, "Brenvo" in the user's application-data folder.
    */
    static juce::Array<juce::File> getDefaultFolders();

    static constexpr const char* fileName = "FootswitchSetup.lock";
    static constexpr const char* replacementName = "FootswitchSetup.lock.new";

    /** The moments at which another copy's start can come between two steps of this one's. */
    enum class Step
    {
        foundSomethingElse,     // something else is at the lock's place
        replacing               // the fresh file is locked, and something else still at the place
    };

    /** For tests only: called at each step, so that another start can be made to come there. */
    static std::function<void (Step)> onStepForTests;

private:
    State takeIn (const juce::File& folder, juce::String& problem);
    State take (int folderHandle, juce::String& problem);

    juce::Array<int> handles;
    State state = State::unavailable;
    juce::Array<juce::File> folders;
    juce::String problems;

    JUCE_DECLARE_NON_COPYABLE (UserInstanceLock)
};
