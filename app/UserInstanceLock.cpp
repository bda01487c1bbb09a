#include "UserInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

std::function<void (UserInstanceLock::Step)> UserInstanceLock::onStepForTests;

namespace
{
    constexpr mode_t lockMode = 0600;
    constexpr mode_t folderMode = 0755;

    // Each attempt after the first is caused by another copy changing the place meanwhile.
    constexpr int maxAttempts = 8;

    /** Owns a file descriptor and closes it when it goes, keeping errno. */
    class FileHandle
    {
    public:
        FileHandle() = default;
        explicit FileHandle (int handleToOwn) : handle (handleToOwn) {}
        FileHandle (FileHandle&& other) noexcept : handle (std::exchange (other.handle, -1)) {}

        FileHandle& operator= (FileHandle&& other) noexcept
        {
            reset();
            handle = std::exchange (other.handle, -1);
            return *this;
        }

        ~FileHandle()   { reset(); }

        int get() const        { return handle; }
        bool isOpen() const    { return handle >= 0; }
        int release()          { return std::exchange (handle, -1); }

        void reset()
        {
            if (handle >= 0)
            {
                const auto error = errno;
                close (handle);
                errno = error;
            }

            handle = -1;
        }

    private:
        int handle = -1;

        JUCE_DECLARE_NON_COPYABLE (FileHandle)
    };

    /** A plain file of this user's with mode 0600 and no other name: one that this person's
        copies made, and that nobody else can have opened.
    */
    bool isOwnLockFile (int handle)
    {
        struct stat info {};

        return fstat (handle, &info) == 0
            && S_ISREG (info.st_mode)
            && info.st_uid == geteuid()
            && info.st_nlink == 1
            && (info.st_mode & 07777) == lockMode;
    }

    /** A folder of this user's that nobody else can write to. */
    bool isOwnFolder (const struct stat& info)
    {
        return S_ISDIR (info.st_mode)
            && info.st_uid == geteuid()
            && (info.st_mode & 022) == 0;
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

    /** Whether the name in the folder is, right now, the file that the handle has open. */
    bool namesFile (int folderHandle, const char* name, int handle)
    {
        struct stat atName {}, opened {};

        return fstatat (folderHandle, name, &atName, AT_SYMLINK_NOFOLLOW) == 0
            && fstat (handle, &opened) == 0
            && atName.st_dev == opened.st_dev
            && atName.st_ino == opened.st_ino;
    }

    enum class Found
    {
        ownFile,            // the user's own lock file, opened
        somethingElse,      // anything else, not opened
        nothing,            // gone since it was found
        failed              // the place cannot be used; errno says why
    };

    /** Opens the user's own lock file at the name in the folder, making it where nothing is. */
    Found openOwnFile (int folderHandle, const char* name, FileHandle& file)
    {
        file = FileHandle (openat (folderHandle, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, lockMode));

        // Made just now, so it is ours whatever the umask made of its mode.
        if (file.isOpen())
            return fchmod (file.get(), lockMode) == 0 ? Found::ownFile : Found::failed;

        if (errno != EEXIST)
            return Found::failed;

        // Non-blocking, so that a pipe at the place cannot hold the start.
        file = FileHandle (openat (folderHandle, name, O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));

        if (! file.isOpen())
        {
            if (errno == ENOENT)
                return Found::nothing;

            // A link, a file that only someone else may open, a socket.
            if (errno == ELOOP || errno == EACCES || errno == EPERM || errno == ENXIO)
                return Found::somethingElse;

            return Found::failed;
        }

        if (isOwnLockFile (file.get()))
            return Found::ownFile;

        file.reset();
        return Found::somethingElse;
    }

    void step (UserInstanceLock::Step s)
    {
        if (UserInstanceLock::onStepForTests != nullptr)
            UserInstanceLock::onStepForTests (s);
    }

    juce::String describe (int error)
    {
        return std::strerror (error);
    }

    enum class Replaced
    {
        done,               // the fresh file is in place, locked
        heldElsewhere,      // another copy is putting its own in place, or has
        tryAgain,           // the place changed meanwhile
        failed
    };

    /** Renames a fresh lock file of the user's, locked, over something else at the lock's
        place; the handle then holds it.
    */
    Replaced replaceSomethingElse (int folderHandle, FileHandle& file, juce::String& problem)
    {
        constexpr auto fileName = UserInstanceLock::fileName;
        constexpr auto replacementName = UserInstanceLock::replacementName;

        const auto found = openOwnFile (folderHandle, replacementName, file);

        if (found == Found::nothing)
            return Replaced::tryAgain;

        if (found != Found::ownFile)
        {
            problem = found == Found::somethingElse ? juce::String ("something else is at ") + replacementName
                                                    : describe (errno);
            return Replaced::failed;
        }

        // Only this person's copies can open the fresh file: one that is locked is being put
        // in place by another copy, or is already its lock.
        if (flock (file.get(), LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EWOULDBLOCK)
                return Replaced::heldElsewhere;

            problem = describe (errno);
            return Replaced::failed;
        }

        // Renamed into place by the copy that held it before.
        if (! namesFile (folderHandle, replacementName, file.get()))
            return Replaced::tryAgain;

        // Another copy may have put its lock in place meanwhile: only something else is replaced.
        FileHandle current;
        const auto foundNow = openOwnFile (folderHandle, fileName, current);

        if (foundNow != Found::somethingElse)
        {
            const auto error = errno;
            unlinkat (folderHandle, replacementName, 0);

            if (foundNow != Found::failed)
                return Replaced::tryAgain;

            problem = describe (error);
            return Replaced::failed;
        }

        step (UserInstanceLock::Step::replacing);

        if (renameat (folderHandle, replacementName, folderHandle, fileName) != 0)
        {
            problem = describe (errno);
            unlinkat (folderHandle, replacementName, 0);
            return Replaced::failed;
        }

        return Replaced::done;
    }
}

UserInstanceLock::UserInstanceLock (const juce::Array<juce::File>& foldersToTry)
{
    for (const auto& folder : foldersToTry)
    {
        juce::String problem;
        const auto stateThere = takeIn (folder, problem);

        if (stateThere == State::heldElsewhere)
        {
            for (auto handle : handles)
                close (handle);

            handles.clear();
            state = State::heldElsewhere;
            folders = { folder };
            return;
        }

        if (stateThere == State::held)
            folders.add (folder);
        else
            problems << (problems.isEmpty() ? "" : "; ") << folder.getChildFile (fileName).getFullPathName() << ": " << problem;
    }

    state = folders.isEmpty() ? State::unavailable : State::held;
}

UserInstanceLock::~UserInstanceLock()
{
    for (auto handle : handles)
        close (handle);
}

juce::Array<juce::File> UserInstanceLock::getDefaultFolders()
{
    juce::Array<juce::File> result;

    const auto* runtimeFolder = std::getenv ("XDG_RUNTIME_DIR");

    if (runtimeFolder != nullptr && runtimeFolder[0] == '/' && isPrivateFolder (runtimeFolder))
        result.add (juce::File (runtimeFolder).getChildFile ("Brenvo"));

    result.add (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brenvo"));
    return result;
}

UserInstanceLock::State UserInstanceLock::takeIn (const juce::File& folder, juce::String& problem)
{
    // Made so that nobody else can write to it, whatever the umask.
    folder.getParentDirectory().createDirectory();
    mkdir (folder.getFullPathName().toRawUTF8(), folderMode);

    const FileHandle folderHandle (open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};

    if (! folderHandle.isOpen() || fstat (folderHandle.get(), &info) != 0)
    {
        problem = describe (errno);
        return State::unavailable;
    }

    // Whoever else can write to the folder could take this person's lock away, or put a
    // file of theirs in its place.
    if (! isOwnFolder (info))
    {
        problem = "the folder is not the user's own, or others can write to it";
        return State::unavailable;
    }

    return take (folderHandle.get(), problem);
}

UserInstanceLock::State UserInstanceLock::take (int folderHandle, juce::String& problem)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        FileHandle file;
        const auto found = openOwnFile (folderHandle, fileName, file);

        if (found == Found::failed)
        {
            problem = describe (errno);
            return State::unavailable;
        }

        if (found == Found::nothing)
            continue;

        if (found == Found::somethingElse)
        {
            step (Step::foundSomethingElse);
            const auto replaced = replaceSomethingElse (folderHandle, file, problem);

            if (replaced == Replaced::heldElsewhere)
                return State::heldElsewhere;

            if (replaced == Replaced::failed)
                return State::unavailable;

            if (replaced == Replaced::tryAgain)
                continue;
        }
        else if (flock (file.get(), LOCK_EX | LOCK_NB) != 0)
        {
            if (errno == EWOULDBLOCK)
                return State::heldElsewhere;

            problem = describe (errno);
            return State::unavailable;
        }

        // Only a lock on the file that the place names counts: the person may have removed it
        // between the open and the lock.
        if (namesFile (folderHandle, fileName, file.get()))
        {
            handles.add (file.release());
            return State::held;
        }
    }

    problem = "the lock's place kept changing while the lock was made";
    return State::unavailable;
}
