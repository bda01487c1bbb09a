#include "UserInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    constexpr mode_t lockMode = 0600;

    // Taking away what stands at the lock's place holds the folder's lock for a moment only;
    // a folder locked longer than this is someone else's doing.
    constexpr int folderLockWaitMs = 250;

    /** A plain file of this user's, with no other name: one that this person's copies made. */
    bool isOwnLockFile (int handle)
    {
        struct stat info {};

        return fstat (handle, &info) == 0
            && S_ISREG (info.st_mode)
            && info.st_uid == geteuid()
            && info.st_nlink == 1;
    }

    /** A folder of this user's that nobody else can enter. */
    bool isPrivateFolder (const char* path)
    {
        struct stat info {};

        return stat (path, &info) == 0
            && S_ISDIR (info.st_mode)
            && info.st_uid == geteuid()
            && (info.st_mode & 077) == 0;
    }

    /** The folder's lock, waited for a short while at most and then gone without. */
    class BriefFolderLock
    {
    public:
        explicit BriefFolderLock (int folderHandle)
            : handle (folderHandle)
        {
            const auto start = juce::Time::getMillisecondCounter();

            while (flock (handle, LOCK_EX | LOCK_NB) != 0)
            {
                if ((errno != EWOULDBLOCK && errno != EINTR)
                     || juce::Time::getMillisecondCounter() - start >= (juce::uint32) folderLockWaitMs)
                    return;

                juce::Thread::sleep (5);
            }

            held = true;
        }

        ~BriefFolderLock()
        {
            if (held)
                flock (handle, LOCK_UN);
        }

    private:
        int handle;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (BriefFolderLock)
    };
}

UserInstanceLock::UserInstanceLock (const juce::Array<juce::File>& folders)
{
    for (const auto& folderToTry : folders)
    {
        state = takeIn (folderToTry);

        if (state != State::unavailable)
        {
            folder = folderToTry;
            return;
        }

        problems << (problems.isEmpty() ? "" : "; ") << folderToTry.getChildFile (fileName).getFullPathName()
                 << ": " << std::strerror (errno);
    }
}

UserInstanceLock::~UserInstanceLock()
{
    if (handle >= 0)
        close (handle);
}

juce::Array<juce::File> UserInstanceLock::getDefaultFolders()
{
    juce::Array<juce::File> folders;

    const auto* runtimeFolder = std::getenv ("XDG_RUNTIME_DIR");

    if (runtimeFolder != nullptr && runtimeFolder[0] == '/' && isPrivateFolder (runtimeFolder))
        folders.add (juce::File (runtimeFolder).getChildFile ("Brenvo"));

    folders.add (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brenvo"));
    return folders;
}

UserInstanceLock::State UserInstanceLock::takeIn (const juce::File& folderToTry)
{
    folderToTry.createDirectory();

    const auto folderHandle = open (folderToTry.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (folderHandle < 0)
        return State::unavailable;

    const auto result = take (folderHandle);
    const auto error = errno;
    close (folderHandle);
    errno = error;

    return result;
}

UserInstanceLock::State UserInstanceLock::take (int folderHandle)
{
    bool somethingElseIsThere = false;
    auto file = openOwnFile (folderHandle, somethingElseIsThere);

    if (somethingElseIsThere)
    {
        // Only this person's copies take the folder's lock, each for a moment, and never wait
        // long for it: whoever else holds it longer only leaves two copies that start at the
        // same moment free to both win, as where folders cannot be locked.
        const BriefFolderLock folderLock (folderHandle);

        // Another copy may have made its file meanwhile; only what is still not one is taken away.
        file = openOwnFile (folderHandle, somethingElseIsThere);

        if (somethingElseIsThere)
            file = replaceWithOwnFile (folderHandle);
    }

    if (file < 0)
        return State::unavailable;

    if (flock (file, LOCK_EX | LOCK_NB) == 0)
    {
        handle = file;
        return State::held;
    }

    const auto error = errno;
    close (file);
    errno = error;

    return error == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
}

int UserInstanceLock::openOwnFile (int folderHandle, bool& somethingElseIsThere) const
{
    somethingElseIsThere = false;

    // Non-blocking, so that a pipe at the lock's place cannot hold the start.
    auto file = openat (folderHandle, fileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, lockMode);

    if (file >= 0 && isOwnLockFile (file))
    {
        if (fchmod (file, lockMode) == 0)
            return file;

        close (file);
        return -1;
    }

    // A link, or a file that is not this person's own lock: not touched through its name.
    if (file >= 0)
    {
        close (file);
        somethingElseIsThere = true;
    }
    else
    {
        somethingElseIsThere = (errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO);
    }

    return -1;
}

int UserInstanceLock::replaceWithOwnFile (int folderHandle) const
{
    if (unlinkat (folderHandle, fileName, 0) != 0 && errno != ENOENT)
        return -1;

    return openat (folderHandle, fileName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, lockMode);
}
