// One copy of the program per person on Linux: the lock file of the user's own.

#include "app/UserInstanceLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <optional>
#include <utility>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using State = UserInstanceLock::State;

    // Written into files that the lock must leave alone. Reading it back shows that nothing was
    // emptied or written through a link.
    const char* const precious = "precious";
    // Owner given to files and folders that must count as someone else's. Giving them away takes
    // root, which is why some cases have needsRoot.
    constexpr uid_t anotherUser = 65534;

    // Uses lstat, so that a link is described itself and not what it points to. If nothing is
    // there, the zeros stay and the check for a plain file fails.
    struct stat statusOf (const juce::File& file)
    {
        struct stat info {};
        lstat (file.getFullPathName().toRawUTF8(), &info);
        return info;
    }

    /** A folder of its own under the system's temporary folder, deleted with this object. */
    class TemporaryFolder
    {
    public:
        // mkdtemp writes the name it chose over the six X's, so it needs a buffer that can be
        // changed, here a std::string's. The folder it makes has mode 0700, so it passes as the
        // user's own.
        TemporaryFolder()
        {
            auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("UserInstanceLock-XXXXXX").getFullPathName().toStdString();
            folder = juce::File (mkdtemp (path.data()));
        }

        ~TemporaryFolder()   { folder.deleteRecursively(); }

        juce::File folder;
    };

    // One case of the parameterised test at the end of the file. Its text appears in messages and
    // also becomes the test's name.
    struct PlantedCase
    {
        const char* what;
        bool needsRoot;

        /** Puts something at the lock's place; `victim` is a file of the user's elsewhere. */
        std::function<void (const juce::File& place, const juce::File& victim)> plant;

        // GoogleTest finds this through the argument's type and prints the text in place of the
        // object's bytes.
        friend void PrintTo (const PlantedCase& c, std::ostream* os)   { *os << c.what; }
    };

    // Makes a symbolic link at `place`. The system's link(), which makes hard links, has the same
    // name and is told apart by its arguments. A failed ASSERT returns from this function but not
    // from the test that called it.
    void link (const juce::File& target, const juce::File& place)
    {
        ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
    }

    /** Sets or unsets an environment variable while it lives. */
    class ScopedVariable
    {
    public:
        // Copies the earlier value, because the pointer from getenv may not survive the change
        // made next. The name is kept as a bare pointer, so it has to outlive this object, as a
        // literal does.
        ScopedVariable (const char* nameToSet, const std::optional<std::string>& value)
            : name (nameToSet)
        {
            if (const auto* previousValue = std::getenv (name))
                previous = previousValue;

            if (value.has_value())
                setenv (name, value->c_str(), 1);
            else
                unsetenv (name);
        }

        // A variable that was not set before is unset again, not left empty, since the two can
        // mean different things to a reader.
        ~ScopedVariable()
        {
            if (previous.has_value())
                setenv (name, previous->c_str(), 1);
            else
                unsetenv (name);
        }

    private:
        const char* name;
        std::optional<std::string> previous;
    };
}

// Gives each test a fresh temporary folder and the paths of the lock within it. Asking for a path
// makes nothing, so each test decides what exists before the lock is taken.
class UserInstanceLockTest : public ::testing::Test
{
protected:
    juce::File folder() const   { return temporary.folder.getChildFile ("Brenvo"); }
    juce::File place() const    { return folder().getChildFile (UserInstanceLock::fileName); }

    // Describes the one acceptable result, whatever was at the place before. The link count is
    // checked because a hard link to another private file of the user's would pass all the other
    // checks.
    void expectOwnLockFile() const
    {
        const auto info = statusOf (place());
        EXPECT_TRUE (S_ISREG (info.st_mode)) << "a plain file, not a link";
        // The mask keeps the set-id and sticky bits along with the permissions, so those have to
        // be clear too.
        EXPECT_EQ (info.st_mode & 07777, 0600u);
        EXPECT_EQ (info.st_uid, geteuid());
        EXPECT_EQ (info.st_nlink, 1u);
    }

    /** Makes the folder and locks it through an open file description of its own, as another
        user's process that may read it can; returns that description's handle, or -1.
    */
    int lockFolderAsSomeoneElse() const
    {
        folder().createDirectory();
        // Reading is enough: flock asks for no write access, so anyone who may open the folder can
        // lock it.
        const auto handle = open (folder().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (handle >= 0 && flock (handle, LOCK_EX) != 0)
        {
            close (handle);
            return -1;
        }

        return handle;
    }

    // A fixture's members outlive the test's body, so locks declared there are released before the
    // folder is deleted.
    TemporaryFolder temporary;
};

TEST_F (UserInstanceLockTest, MakesItsFolderAndAFileOnlyTheUserCanRead)
{
    // Makes sure that the lock has to create the folder itself.
    ASSERT_FALSE (folder().exists());

    const UserInstanceLock lock (juce::Array<juce::File> { folder() });

    EXPECT_EQ (lock.getState(), State::held);
    expectOwnLockFile();
}

TEST_F (UserInstanceLockTest, ASecondCopyFindsItHeldUntilTheFirstGoes)
{
    auto first = std::make_unique<UserInstanceLock> (juce::Array<juce::File> { folder() });
    ASSERT_EQ (first->getState(), State::held);

    // Two objects in one process stand for two copies of the program. This one is gone at the end
    // of the statement, so it cannot disturb the next start.
    EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { folder() }).getState(), State::heldElsewhere);

    first.reset();
    EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { folder() }).getState(), State::held);
}

TEST_F (UserInstanceLockTest, ALinkToALockHeldElsewhereIsNotFollowed)
{
    const auto otherFolder = temporary.folder.getChildFile ("Other");
    const UserInstanceLock other (juce::Array<juce::File> { otherFolder });
    ASSERT_EQ (other.getState(), State::held);

    folder().createDirectory();
    link (otherFolder.getChildFile (UserInstanceLock::fileName), place());

    const UserInstanceLock lock (juce::Array<juce::File> { folder() });

    // The other lock is still alive here. Had the link been followed, this start would have met
    // that lock and reported heldElsewhere.
    EXPECT_EQ (lock.getState(), State::held);
    expectOwnLockFile();
}

TEST_F (UserInstanceLockTest, APlaceThatCannotHoldAFileLeavesItUnavailable)
{
    // A folder stands where the file should be; and a plain file where its folder should be.
    ASSERT_TRUE (place().createDirectory());
    EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { folder() }).getState(), State::unavailable);
    // What stands in the way must survive: neither the folder here nor the plain file below may be
    // removed to make room for a lock.
    EXPECT_TRUE (place().isDirectory());

    const auto fileAsFolder = temporary.folder.getChildFile ("NotAFolder");
    ASSERT_TRUE (fileAsFolder.replaceWithText (precious));
    EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { fileAsFolder }).getState(), State::unavailable);
    EXPECT_EQ (fileAsFolder.loadFileAsString(), precious);
}

TEST_F (UserInstanceLockTest, SomeoneElseKeepingTheFolderLockedDelaysNoStart)
{
    // A lock belongs to an open file description: this one stands for another user's process.
    const auto othersHandle = lockFolderAsSomeoneElse();
    ASSERT_GE (othersHandle, 0);

    const auto victim = temporary.folder.getChildFile ("victim");
    ASSERT_TRUE (victim.replaceWithText (precious));

    // The folder stays locked through both rounds. With nothing at the place the file is simply
    // made; with a link there, the start has to replace it, still without waiting for the folder.
    for (const auto& [what, plant] : { std::pair<const char*, std::function<void()>> { "nothing at the lock's place", [] {} },
                                       std::pair<const char*, std::function<void()>> { "a link at the lock's place", [&] { link (victim, place()); } } })
    {
        SCOPED_TRACE (what);
        plant();

        // A start stuck in a lock cannot be interrupted, so it runs on a thread of its own and is
        // given two seconds. The launch policy matters: a deferred task would not begin until
        // get(), and wait_for would not report it as ready.
        auto taking = std::async (std::launch::async, [this]
        {
            return std::make_unique<UserInstanceLock> (juce::Array<juce::File> { folder() });
        });

        const auto tookNoTime = taking.wait_for (std::chrono::seconds (2)) == std::future_status::ready;
        EXPECT_TRUE (tookNoTime) << "the start waited for the folder's lock";

        // Frees a start that is stuck, so that get() returns and the failure is reported instead
        // of the test hanging.
        if (! tookNoTime)
            flock (othersHandle, LOCK_UN);

        auto first = taking.get();
        EXPECT_EQ (first->getState(), State::held);
        expectOwnLockFile();
        EXPECT_EQ (victim.loadFileAsString(), precious);

        EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { folder() }).getState(), State::heldElsewhere) << "a second copy still ends";

        // Let go first, then delete the file, so that the next round finds an empty place.
        first.reset();
        ASSERT_TRUE (place().deleteFile());
    }

    close (othersHandle);
}

TEST_F (UserInstanceLockTest, OfTwoStartsAtOnceThatFindSomethingElseAtTheLocksPlaceOneGoesOn)
{
    // Another user keeps the folder locked all along, as anyone who may read it can.
    const auto othersHandle = lockFolderAsSomeoneElse();
    ASSERT_GE (othersHandle, 0);

    const auto victim = temporary.folder.getChildFile ("victim");
    ASSERT_TRUE (victim.replaceWithText (precious));

    // Names the step of the first start at which the second one runs, and which of them is
    // expected to hold the lock. The other has to report heldElsewhere, so the two can neither
    // both go on nor both end.
    struct Case
    {
        const char* what;
        UserInstanceLock::Step step;
        bool firstGoesOn;
    };

    using Step = UserInstanceLock::Step;
    using Plant = std::pair<const char*, std::function<void()>>;

    // Two moments and two planted things make four rounds. At the earlier step the second start is
    // expected to win, as the first has not begun to replace anything; at the later one the first
    // keeps its lead.
    for (const auto& c : { Case { "the second comes once the first found something else", Step::foundSomethingElse, false },
                           Case { "the second comes as the first is about to replace it", Step::replacing, true } })
    {
        for (const auto& [what, plant] : { Plant { "a link", [&] { link (victim, place()); } },
                                           Plant { "a file of the user's that others could read", [&]
                                                   {
                                                       ASSERT_TRUE (place().replaceWithText ({}));
                                                       // The mode of a new file depends on the umask; chmod
                                                       // does not, so others can read this one on every
                                                       // machine.
                                                       ASSERT_EQ (chmod (place().getFullPathName().toRawUTF8(), 0644), 0);
                                                   } } })
        {
            SCOPED_TRACE (std::string (c.what) + ", " + what);
            plant();

            std::unique_ptr<UserInstanceLock> second;
            bool secondStarted = false;

            // Called on the spot, so that the setter restores the hook as soon as the first lock
            // is made. The third start and the last one further down then run without it.
            auto first = [&]
            {
                const juce::ScopedValueSetter<std::function<void (Step)>> seam (UserInstanceLock::onStepForTests, [&] (Step s)
                {
                    // The second start runs to its end inside the first one's constructor, on the
                    // same thread, so the order is the same in each run. The flag is set before it
                    // begins, because it may reach the same step and call this hook again, which
                    // would otherwise start another lock each time.
                    if (s == c.step && ! std::exchange (secondStarted, true))
                        second = std::make_unique<UserInstanceLock> (juce::Array<juce::File> { folder() });
                });

                return std::make_unique<UserInstanceLock> (juce::Array<juce::File> { folder() });
            }();

            // If the step was not reached, there is no second lock, and the checks below would
            // read through a null pointer.
            ASSERT_NE (second, nullptr) << "the second start came at the step";

            EXPECT_EQ (first->getState(), c.firstGoesOn ? State::held : State::heldElsewhere);
            EXPECT_EQ (second->getState(), c.firstGoesOn ? State::heldElsewhere : State::held);
            expectOwnLockFile();
            EXPECT_FALSE (folder().getChildFile (UserInstanceLock::replacementName).exists());
            EXPECT_EQ (victim.loadFileAsString(), precious);

            EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { folder() }).getState(), State::heldElsewhere) << "a third start ends";

            first.reset();
            second.reset();
            // The file is still there at this point, so this also shows that a leftover lock file
            // does not stop a later start.
            EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { folder() }).getState(), State::held) << "both let go";

            ASSERT_TRUE (place().deleteFile());
        }
    }

    close (othersHandle);
}

TEST_F (UserInstanceLockTest, ACopyHoldsTheLockInEveryFolderWhereItCanBeMade)
{
    // A plain file where a folder should be: no lock can be made there.
    const auto unmakeable = temporary.folder.getChildFile ("NotAFolder");
    const auto secondUnmakeable = temporary.folder.getChildFile ("NotAFolderEither");
    ASSERT_TRUE (unmakeable.replaceWithText (precious));
    ASSERT_TRUE (secondUnmakeable.replaceWithText (precious));

    const auto runtime = temporary.folder.getChildFile ("Runtime");
    const auto appData = folder();

    {
        // The first start finds no room in the runtime folder; the second does, and still ends.
        const UserInstanceLock first (juce::Array<juce::File> { unmakeable, appData });
        EXPECT_EQ (first.getState(), State::held);
        // The list is expected to leave out the folder that could take no lock; that one is named
        // among the problems instead.
        EXPECT_EQ (first.getFolders(), juce::Array<juce::File> { appData });
        EXPECT_TRUE (first.getProblems().contains (unmakeable.getFullPathName())) << first.getProblems();
        expectOwnLockFile();

        const UserInstanceLock second (juce::Array<juce::File> { runtime, appData });
        EXPECT_EQ (second.getState(), State::heldElsewhere);
        // For a start that ends, the list is expected to name the folder where the other copy was
        // met, not the free runtime folder that was tried before it.
        EXPECT_EQ (second.getFolders(), juce::Array<juce::File> { appData });

        // It let go of the runtime folder's lock as it ended.
        EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { runtime }).getState(), State::held);
    }

    {
        // One start with a runtime folder, one without: the one without ends.
        const UserInstanceLock withRuntime (juce::Array<juce::File> { runtime, appData });
        EXPECT_EQ (withRuntime.getState(), State::held);
        // The extra parentheses keep the macro from taking the comma inside the braces as one
        // between its arguments.
        EXPECT_EQ (withRuntime.getFolders(), (juce::Array<juce::File> { runtime, appData }));
        EXPECT_TRUE (withRuntime.getProblems().isEmpty()) << withRuntime.getProblems();

        const UserInstanceLock without (juce::Array<juce::File> { appData });
        EXPECT_EQ (without.getState(), State::heldElsewhere);
        // Both locks have to be held at once: the one in the data folder stops a start without a
        // runtime folder, and this one stops a start that can use nothing else.
        EXPECT_EQ (UserInstanceLock (juce::Array<juce::File> { runtime }).getState(), State::heldElsewhere);
    }

    const UserInstanceLock none (juce::Array<juce::File> { unmakeable, secondUnmakeable });
    // Kept apart from heldElsewhere: no lock could be tried at all, which says nothing about
    // another copy running.
    EXPECT_EQ (none.getState(), State::unavailable);
    EXPECT_TRUE (none.getFolders().isEmpty());
    EXPECT_TRUE (none.getProblems().contains (unmakeable.getFullPathName())) << none.getProblems();
    EXPECT_TRUE (none.getProblems().contains (secondUnmakeable.getFullPathName())) << none.getProblems();
    EXPECT_EQ (unmakeable.loadFileAsString(), precious);
}

TEST_F (UserInstanceLockTest, AFolderThatOthersCanWriteToOrThatIsNotTheUsersGetsNoLock)
{
    const auto othersFolder = temporary.folder.getChildFile ("Others");
    ASSERT_TRUE (othersFolder.createDirectory());
    const auto othersPath = othersFolder.getFullPathName().toStdString();
    const auto path = folder().getFullPathName().toStdString();
    const auto good = temporary.folder.getChildFile ("Good");

    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool needsRoot = false;
    };

    // mkdir's mode is cut by the umask: with 022, 0775 becomes 0755 and the group could not write.
    // The chmod after it sets the bits that the case is about.
    for (const auto& c : { Case { "writable by its group", [&] { ASSERT_EQ (mkdir (path.c_str(), 0775), 0); ASSERT_EQ (chmod (path.c_str(), 0775), 0); } },
                           Case { "writable by anyone", [&] { ASSERT_EQ (mkdir (path.c_str(), 0757), 0); ASSERT_EQ (chmod (path.c_str(), 0757), 0); } },
                           Case { "another user's", [&]
                                  {
                                      // Nobody but the owner may write with this mode, so it is
                                      // the ownership alone that rules the folder out.
                                      ASSERT_EQ (mkdir (path.c_str(), 0755), 0);
                                      ASSERT_EQ (chown (path.c_str(), anotherUser, anotherUser), 0);
                                  }, true },
                           Case { "a link to another user's folder", [&]
                                  {
                                      ASSERT_EQ (chown (othersPath.c_str(), anotherUser, anotherUser), 0);
                                      link (othersFolder, folder());
                                  }, true } })
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && geteuid() != 0)
            continue;

        c.make();

        // With one folder in the list, refusing it leaves nowhere to hold a lock.
        const UserInstanceLock alone (juce::Array<juce::File> { folder() });
        EXPECT_EQ (alone.getState(), State::unavailable);
        EXPECT_TRUE (alone.getProblems().contains (place().getFullPathName())) << alone.getProblems();

        // Where another folder can take it, the copy holds that one and still names this one.
        const UserInstanceLock withAnother (juce::Array<juce::File> { folder(), good });
        EXPECT_EQ (withAnother.getState(), State::held);
        EXPECT_EQ (withAnother.getFolders(), juce::Array<juce::File> { good });
        EXPECT_TRUE (withAnother.getProblems().contains (place().getFullPathName())) << withAnother.getProblems();

        // Refusing has to come before anything is made: no file may be left in the folder, nor in
        // the one that a link leads to.
        EXPECT_FALSE (place().exists());
        EXPECT_FALSE (othersFolder.getChildFile (UserInstanceLock::fileName).exists());

        // Takes away the link itself and keeps the folder behind it; a real folder goes with its
        // contents. Either way the next case can make the path again.
        if (folder().isSymbolicLink())
            ASSERT_TRUE (folder().deleteFile());
        else
            ASSERT_TRUE (folder().deleteRecursively());
    }
}

TEST_F (UserInstanceLockTest, AFileOfTheUsersWithAnotherModeIsReplacedNotUsed)
{
    folder().createDirectory();

    // None of these is 0600: the first two let others read, 0400 lacks writing for the owner, and
    // 0700 adds execution. Being the user's own file is not enough to be used.
    for (const mode_t mode : { (mode_t) 0644, (mode_t) 0640, (mode_t) 0400, (mode_t) 0700 })
    {
        SCOPED_TRACE (testing::Message() << "mode " << std::oct << mode);

        ASSERT_TRUE (place().replaceWithText ({}));
        ASSERT_EQ (chmod (place().getFullPathName().toRawUTF8(), mode), 0);
        // Kept for its inode number. The handle opened next keeps the old file alive after its
        // name is gone, so the system cannot give the same number to the new file and spoil the
        // comparison.
        const auto planted = statusOf (place());

        // Someone who opened it while it was open to them keeps it locked.
        const auto othersHandle = open (place().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE (othersHandle, 0);
        // A shared lock is enough to refuse an exclusive one, so a start that went on using the
        // old file could not lock it exclusively.
        ASSERT_EQ (flock (othersHandle, LOCK_SH), 0);

        {
            const UserInstanceLock lock (juce::Array<juce::File> { folder() });
            EXPECT_EQ (lock.getState(), State::held);
            expectOwnLockFile();
            EXPECT_NE (statusOf (place()).st_ino, planted.st_ino) << "a fresh file";
            EXPECT_FALSE (folder().getChildFile (UserInstanceLock::replacementName).exists());
        }

        close (othersHandle);
    }
}

TEST_F (UserInstanceLockTest, TheRuntimeFolderComesFirstOnlyWhenNobodyElseCanReachIt)
{
    // Expected in each case, behind the runtime folder where that is usable and alone where it is
    // not.
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Brenvo");
    const auto runtime = temporary.folder.getChildFile ("Runtime");
    ASSERT_TRUE (runtime.createDirectory());

    struct Case
    {
        const char* what;
        std::optional<std::string> variable;
        mode_t mode;
        bool usable;
        bool needsRoot = false;
    };

    const auto runtimePath = runtime.getFullPathName().toStdString();

    // The first four cases vary the folder's mode or owner. In the last three the folder itself is
    // fit, so the variable's value is what rules it out.
    for (const auto& c : { Case { "the person's own, 0700", runtimePath, 0700, true },
                           Case { "others may enter it", runtimePath, 0711, false },
                           Case { "others may read it", runtimePath, 0750, false },
                           Case { "another user's", runtimePath, 0700, false, true },
                           Case { "a relative path", std::string ("Runtime"), 0700, false },
                           Case { "missing", runtimePath + "/missing", 0700, false },
                           Case { "not set", std::nullopt, 0700, false } })
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && geteuid() != 0)
            continue;

        ASSERT_EQ (chmod (runtimePath.c_str(), c.mode), 0);
        // Set anew in each round, so the folder given away in one case is the user's again in the
        // next. The group of -1 leaves the group unchanged.
        ASSERT_EQ (chown (runtimePath.c_str(), c.needsRoot ? anotherUser : geteuid(), (gid_t) -1), 0);

        // Lives for one round, so the test's own environment is back before the next case sets its
        // value.
        const ScopedVariable variable ("XDG_RUNTIME_DIR", c.variable);
        const auto folders = UserInstanceLock::getDefaultFolders();

        if (c.usable)
            EXPECT_EQ (folders, (juce::Array<juce::File> { runtime.getChildFile ("Brenvo"), appData }));
        else
            EXPECT_EQ (folders, (juce::Array<juce::File> { appData }));
    }

    ASSERT_EQ (chown (runtimePath.c_str(), geteuid(), (gid_t) -1), 0);
}

//==============================================================================
class PlantedAtTheLockTest : public UserInstanceLockTest,
                             public ::testing::WithParamInterface<PlantedCase> {};

// Runs once for each planted thing. Whatever was there, the start is expected to succeed with a
// fresh file, and the victim to keep its content, mode and owner.
TEST_P (PlantedAtTheLockTest, IsTakenAwayWithoutTouchingWhatItPointsTo)
{
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";

    const auto victim = temporary.folder.getChildFile ("Elsewhere/victim");
    victim.getParentDirectory().createDirectory();
    ASSERT_TRUE (victim.replaceWithText (precious));
    // Differs from the lock file's 0600, so a chmod that reached the victim through a link would
    // show below.
    ASSERT_EQ (chmod (victim.getFullPathName().toRawUTF8(), 0644), 0);

    folder().createDirectory();
    GetParam().plant (place(), victim);

    const UserInstanceLock lock (juce::Array<juce::File> { folder() });

    EXPECT_EQ (lock.getState(), State::held);
    expectOwnLockFile();

    EXPECT_EQ (victim.loadFileAsString(), precious);
    EXPECT_EQ (statusOf (victim).st_mode & 07777, 0644u);
    EXPECT_EQ (statusOf (victim).st_uid, geteuid());
    // Meant for the link to nothing: creating a file through that link would have made this one.
    EXPECT_FALSE (victim.getSiblingFile ("missing").exists());
}

INSTANTIATE_TEST_SUITE_P (UserInstanceLock, PlantedAtTheLockTest, ::testing::Values (
    PlantedCase { "nothing", false, [] (const juce::File&, const juce::File&) {} },
    PlantedCase { "an earlier own lock file that others could read", false, [] (const juce::File& place, const juce::File&)
    {
        ASSERT_TRUE (place.replaceWithText ({}));
        ASSERT_EQ (chmod (place.getFullPathName().toRawUTF8(), 0644), 0);
    } },
    PlantedCase { "a link to a file of the user's", false, [] (const juce::File& place, const juce::File& victim)
    {
        link (victim, place);
    } },
    PlantedCase { "a link to nothing", false, [] (const juce::File& place, const juce::File& victim)
    {
        link (victim.getSiblingFile ("missing"), place);
    } },
    PlantedCase { "another name of a file of the user's", false, [] (const juce::File& place, const juce::File& victim)
    {
        // Both names now lead to the same file, with a link count of 2. It looks like a plain
        // file, and emptying it or changing its mode would do the same to the victim.
        ASSERT_EQ (::link (victim.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
    } },
    PlantedCase { "a pipe", false, [] (const juce::File& place, const juce::File&)
    {
        // Opening a pipe for reading or for writing alone normally waits for the other end, so a
        // start that simply opened what it found could hang here.
        ASSERT_EQ (mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
    } },
    PlantedCase { "a lock file left by another user", true, [] (const juce::File& place, const juce::File&)
    {
        ASSERT_TRUE (place.replaceWithText ({}));
        ASSERT_EQ (chown (place.getFullPathName().toRawUTF8(), anotherUser, anotherUser), 0);
    } }
), [] (const ::testing::TestParamInfo<PlantedCase>& param)
{
    // GoogleTest takes letters, digits and underscores in a name. The apostrophe is dropped and
    // spaces become underscores: "a link to a file of the user's" gives
    // a_link_to_a_file_of_the_users. The texts have to stay different after this.
    return juce::String (param.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
                                          .replaceCharacter (' ', '_').toStdString();
});
