#include "UserInstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr mode_t lockMode = 0600;

    /** A plain file of this user's, with no other name: one that this person's copies made. */
    bool isOwnLockFile (int handle)
    {
        struct stat info {};

        return fstat (handle, &info) == 0
            && S_ISREG (info.st_mode)
            && info.st_uid == geteuid()
            && info.st_nlink == 1;
    }
}

UserInstanceLock::UserInstanceLock (const juce::File& folder)
{
    folder.createDirectory();

    const auto folderHandle = open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folderHandle < 0)
        return;

    // Where a folder cannot be locked (some network file systems), only two copies that start
    // at the same moment beside something planted at the lock's place could both win.
    flock (folderHandle, LOCK_EX);
    state = take (folderHandle);
    close (folderHandle);   // which lets go of the folder's lock
}

UserInstanceLock::~UserInstanceLock()
{
    if (handle >= 0)
        close (handle);
}

juce::File UserInstanceLock::getDefaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brenvo");
}

UserInstanceLock::State UserInstanceLock::take (int folderHandle)
{
    handle = openOwnFile (folderHandle);

    if (handle < 0)
        return State::unavailable;

    if (flock (handle, LOCK_EX | LOCK_NB) == 0)
        return State::held;

    const auto error = errno;
    close (handle);
    handle = -1;

    return error == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
}

int UserInstanceLock::openOwnFile (int folderHandle) const
{
    const auto flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW;
    auto file = openat (folderHandle, fileName, flags | O_CREAT, lockMode);

    if (file >= 0 && isOwnLockFile (file))
    {
        if (fchmod (file, lockMode) != 0)
        {
            close (file);
            return -1;
        }

        return file;
    }

    // A link, or a file that is not this person's own lock: not touched through its name, only
    // taken away.
    if (file >= 0)
        close (file);
    else if (errno != ELOOP && errno != EACCES && errno != EPERM)
        return -1;

    if (unlinkat (folderHandle, fileName, 0) != 0)
        return -1;

    return openat (folderHandle, fileName, flags | O_CREAT | O_EXCL, lockMode);
}
