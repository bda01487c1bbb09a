// One copy of the program per person on Linux: the lock file of the user's own.

#include "app/UserInstanceLock.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    using State = UserInstanceLock::State;

    const char* const precious = "precious";
    constexpr uid_t anotherUser = 65534;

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
        TemporaryFolder()
        {
            auto path = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("UserInstanceLock-XXXXXX").getFullPathName().toStdString();
            folder = juce::File (mkdtemp (path.data()));
        }

        ~TemporaryFolder()   { folder.deleteRecursively(); }

        juce::File folder;
    };

    struct PlantedCase
    {
        const char* what;
        bool needsRoot;

        /** Puts something at the lock's place; `victim` is a file of the user's elsewhere. */
        std::function<void (const juce::File& place, const juce::File& victim)> plant;

        friend void PrintTo (const PlantedCase& c, std::ostream* os)   { *os << c.what; }
    };

    void link (const juce::File& target, const juce::File& place)
    {
        ASSERT_EQ (symlink (target.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
    }
}

class UserInstanceLockTest : public ::testing::Test
{
protected:
    juce::File folder() const   { return temporary.folder.getChildFile ("Brenvo"); }
    juce::File place() const    { return folder().getChildFile (UserInstanceLock::fileName); }

    void expectOwnLockFile() const
    {
        const auto info = statusOf (place());
        EXPECT_TRUE (S_ISREG (info.st_mode)) << "a plain file, not a link";
        EXPECT_EQ (info.st_mode & 07777, 0600u);
        EXPECT_EQ (info.st_uid, geteuid());
        EXPECT_EQ (info.st_nlink, 1u);
    }

    TemporaryFolder temporary;
};

TEST_F (UserInstanceLockTest, MakesItsFolderAndAFileOnlyTheUserCanRead)
{
    ASSERT_FALSE (folder().exists());

    const UserInstanceLock lock (folder());

    EXPECT_EQ (lock.getState(), State::held);
    expectOwnLockFile();
}

TEST_F (UserInstanceLockTest, ASecondCopyFindsItHeldUntilTheFirstGoes)
{
    auto first = std::make_unique<UserInstanceLock> (folder());
    ASSERT_EQ (first->getState(), State::held);

    EXPECT_EQ (UserInstanceLock (folder()).getState(), State::heldElsewhere);

    first.reset();
    EXPECT_EQ (UserInstanceLock (folder()).getState(), State::held);
}

TEST_F (UserInstanceLockTest, ALinkToALockHeldElsewhereIsNotFollowed)
{
    const auto otherFolder = temporary.folder.getChildFile ("Other");
    const UserInstanceLock other (otherFolder);
    ASSERT_EQ (other.getState(), State::held);

    folder().createDirectory();
    link (otherFolder.getChildFile (UserInstanceLock::fileName), place());

    const UserInstanceLock lock (folder());

    EXPECT_EQ (lock.getState(), State::held);
    expectOwnLockFile();
}

TEST_F (UserInstanceLockTest, APlaceThatCannotHoldAFileLeavesItUnavailable)
{
    // A folder stands where the file should be; and a plain file where its folder should be.
    ASSERT_TRUE (place().createDirectory());
    EXPECT_EQ (UserInstanceLock (folder()).getState(), State::unavailable);
    EXPECT_TRUE (place().isDirectory());

    const auto fileAsFolder = temporary.folder.getChildFile ("NotAFolder");
    ASSERT_TRUE (fileAsFolder.replaceWithText (precious));
    EXPECT_EQ (UserInstanceLock (fileAsFolder).getState(), State::unavailable);
    EXPECT_EQ (fileAsFolder.loadFileAsString(), precious);
}

//==============================================================================
class PlantedAtTheLockTest : public UserInstanceLockTest,
                             public ::testing::WithParamInterface<PlantedCase> {};

TEST_P (PlantedAtTheLockTest, IsTakenAwayWithoutTouchingWhatItPointsTo)
{
    if (GetParam().needsRoot && geteuid() != 0)
        GTEST_SKIP() << "making a file of another user needs root";

    const auto victim = temporary.folder.getChildFile ("Elsewhere/victim");
    victim.getParentDirectory().createDirectory();
    ASSERT_TRUE (victim.replaceWithText (precious));
    ASSERT_EQ (chmod (victim.getFullPathName().toRawUTF8(), 0644), 0);

    folder().createDirectory();
    GetParam().plant (place(), victim);

    const UserInstanceLock lock (folder());

    EXPECT_EQ (lock.getState(), State::held);
    expectOwnLockFile();

    EXPECT_EQ (victim.loadFileAsString(), precious);
    EXPECT_EQ (statusOf (victim).st_mode & 07777, 0644u);
    EXPECT_EQ (statusOf (victim).st_uid, geteuid());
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
        ASSERT_EQ (::link (victim.getFullPathName().toRawUTF8(), place.getFullPathName().toRawUTF8()), 0);
    } },
    PlantedCase { "a pipe", false, [] (const juce::File& place, const juce::File&)
    {
        ASSERT_EQ (mkfifo (place.getFullPathName().toRawUTF8(), 0600), 0);
    } },
    PlantedCase { "a lock file left by another user", true, [] (const juce::File& place, const juce::File&)
    {
        ASSERT_TRUE (place.replaceWithText ({}));
        ASSERT_EQ (chown (place.getFullPathName().toRawUTF8(), anotherUser, anotherUser), 0);
    } }
), [] (const ::testing::TestParamInfo<PlantedCase>& param)
{
    return juce::String (param.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ")
                                          .replaceCharacter (' ', '_').toStdString();
});
