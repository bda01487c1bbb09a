// The setup log, written into a temporary application-data folder.

#include "engine/AppendOnlyFile.h"
#include "engine/SetupLog.h"

#include "SimulatedFootswitch.h"
#include "StationTestAccess.h"
#include "TemporaryAppDataFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    std::string readBytes (const juce::File& file)
    {
        // The raw bytes, with no conversion of line ends or encoding, so that the tests can check
        // for CR LF and a byte-order mark. The result of the load is not checked: a file that is
        // not there reads as no bytes at all.
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        // Many tests call this before the log's folder exists, so the parent is made first.
        // Whatever the file held is replaced, not added to.
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }

    std::string localTimeStamp (std::time_t t)
    {
        // Converts with the zone last set by tzset(), so a ScopedTimeZone that is alive governs
        // the result. The text has the same 19 characters as the log's stamp.
        std::tm local {};
        localtime_r (&t, &local);

        char text[32] = {};
        std::strftime (text, sizeof (text), "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }

    /** Sets TZ for the process while it lives, so that local time differs from UTC. */
    class ScopedTimeZone
    {
    public:
        explicit ScopedTimeZone (const char* zone)
        {
            // Copied into a string at once, because the setenv() below may invalidate the pointer
            // getenv() returned.
            if (const char* previous = std::getenv ("TZ"))
                previousZone = previous;

            setenv ("TZ", zone, 1);
            tzset();
        }

        ~ScopedTimeZone()
        {
            // A TZ that was not set must be removed again, not set to nothing: an unset TZ means
            // the system's zone, an empty one UTC.
            if (previousZone.has_value())
                setenv ("TZ", previousZone->c_str(), 1);
            else
                unsetenv ("TZ");

            tzset();
        }

    private:
        std::optional<std::string> previousZone;
    };

    /** Makes this thread's file access that of an ordinary user, for whom a read-only file
        really is read-only (root's is not). Does nothing for an ordinary user.
    */
    class ScopedOrdinaryFileAccess
    {
    public:
        ScopedOrdinaryFileAccess()
        {
            // setfsuid() changes only the identity used for this thread's file access. The
            // effective user stays root, so the destructor's test still holds and root's access
            // can be taken back. Moving from 0 to another id also drops the capabilities that let
            // root ignore permissions.
            if (geteuid() == 0)
                setfsuid (65534);
        }

        ~ScopedOrdinaryFileAccess()
        {
            if (geteuid() == 0)
                setfsuid (0);
        }
    };

    /** Lets files grow to no more than the given size while it lives, as a full disk would:
        a write beyond it fails, or writes only what fits. SIGXFSZ, which would end the process,
        is ignored meanwhile.
    */
    class ScopedFileSizeLimit
    {
    public:
        explicit ScopedFileSizeLimit (rlim_t maxBytes)
        {
            getrlimit (RLIMIT_FSIZE, &previousLimit);
            // Ignored before the limit is set, so there is no moment at which a write over the
            // limit could end the process.
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);

            auto limit = previousLimit;
            // Only the soft limit is lowered. The hard one stays as it was, so that a process
            // without privileges may raise the soft limit again in the destructor. The limit holds
            // for the whole process, not just for the log.
            limit.rlim_cur = maxBytes;
            isInEffect = setrlimit (RLIMIT_FSIZE, &limit) == 0;
        }

        ~ScopedFileSizeLimit()
        {
            // In the reverse order of the constructor: the limit goes first, while the signal is
            // still ignored.
            setrlimit (RLIMIT_FSIZE, &previousLimit);
            std::signal (SIGXFSZ, previousHandler);
        }

        // False if the system refused the limit. Tests assert it, since without a limit they would
        // not exercise a full disk at all.
        bool isInEffect = false;

    private:
        rlimit previousLimit {};
        void (*previousHandler) (int) = nullptr;
    };

    juce::String utf8 (const char* text)   { return juce::String (juce::CharPointer_UTF8 (text)); }

    /** Standard error that holds the given text exactly once, and the other text. */
    class SaysOnce : public ::testing::MatcherInterface<const std::string&>
    {
    public:
        SaysOnce (std::string textToFind, std::string otherTextToFind)
            : text (std::move (textToFind)), otherText (std::move (otherTextToFind)) {}

        bool MatchAndExplain (const std::string& output, ::testing::MatchResultListener* listener) const override
        {
            size_t count = 0;

            // Moves on by one character after each find, so that even overlapping occurrences are
            // counted. A second report therefore fails the match.
            for (auto at = output.find (text); at != std::string::npos; at = output.find (text, at + 1))
                ++count;

            *listener << "found " << count << " times in: " << output;
            return count == 1 && output.find (otherText) != std::string::npos;
        }

        void DescribeTo (std::ostream* os) const override   { *os << "holds once: " << text << ", and " << otherText; }

    private:
        std::string text, otherText;
    };

    juce::String repeated (const char* text, int times)
    {
        return juce::String::repeatedString (utf8 (text), times);
    }
}

class SetupLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test's body from running, so nothing is appended
        // unless the temporary folder is in effect.
        ASSERT_TRUE (appData.isInEffect()) << "the log must not reach a real user's folder";
    }

    juce::File folder() const   { return appData.getRoot().getChildFile (".config/Brenvo"); }
    juce::File logFile() const  { return folder().getChildFile ("FootswitchSetup.log"); }

    // Each test gets a fixture of its own, and with it its own folder, so no log carries over from
    // one test to the next.
    TemporaryAppDataFolder appData;
};

TEST_F (SetupLogTest, CreatesItsFolderAndFileAndStartsWithTheTimeStamp)
{
    // If the folder were there already, the test could not show that append() makes it.
    ASSERT_FALSE (folder().exists());
    EXPECT_EQ (SetupLog::getFile(), logFile());

    SetupLog::append ("OK: programmed and verified");

    ASSERT_TRUE (logFile().existsAsFile());
    const auto content = readBytes (logFile());

    // regex_match must cover the whole content, so a byte-order mark, a second line or a missing
    // CR LF would fail it too.
    EXPECT_TRUE (std::regex_match (content, std::regex (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  OK: programmed and verified\r\n)")))
        << content;
}

TEST_F (SetupLogTest, StampsLinesWithTheLocalTimeToTheSecond)
{
    // 5 h 45 min ahead of UTC, so a stamp in UTC, or in whole hours off, would show.
    const ScopedTimeZone zone ("<+0545>-05:45");

    // Read from the clock the log reads; std::time may use a coarser one that lags behind it
    // across a second's boundary.
    const auto secondsNow = [] { return (std::time_t) (juce::Time::currentTimeMillis() / 1000); };

    // The clock may tick over during the call. Taking the time on both sides of it gives every
    // second the stamp may rightly show: if before is 100 and after is 101, both are tried below.
    const auto before = secondsNow();
    SetupLog::append ("Already set up - nothing written");
    const auto after = secondsNow();

    const auto content = readBytes (logFile());
    // The stamp has 19 characters: 10 for the date, a space, and 8 for the time.
    const auto stamp = content.substr (0, 19);

    bool matchesAMomentOfTheCall = false;

    for (auto t = before; t <= after; ++t)
        matchesAMomentOfTheCall = matchesAMomentOfTheCall || stamp == localTimeStamp (t);

    EXPECT_TRUE (matchesAMomentOfTheCall) << stamp << " is not " << localTimeStamp (before);
    EXPECT_EQ (content.substr (19), "  Already set up - nothing written\r\n");
}

TEST_F (SetupLogTest, AddsAfterTheLastByteOfWhatIsThere)
{
    // The last line has no line end. The next entry is expected straight behind it: nothing is
    // repaired or inserted, and no earlier byte changes.
    writeBytes (logFile(), "2020-01-01 00:00:00  earlier\r\nunfinished");

    SetupLog::append ("FAILED: no OK after write 1/34");
    SetupLog::append ("FAILED: no OK after write 34/34");

    const auto content = readBytes (logFile());

    EXPECT_TRUE (std::regex_match (content, std::regex ("2020-01-01 00:00:00  earlier\r\nunfinished"
                                                        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  FAILED: no OK after write 1/34\r\n)"
                                                        R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  FAILED: no OK after write 34/34\r\n)")))
        << content;
}

TEST_F (SetupLogTest, EndsEveryLineWithCrLf)
{
    // A bare line feed becomes CR LF, while a CR LF already there must not turn into CR CR LF.
    // Only the first line of a message carries the stamp, and an empty message still yields a
    // stamped line.
    SetupLog::append ("first\nsecond");
    SetupLog::append ("third\r\nfourth");
    SetupLog::append ("");

    const auto content = readBytes (logFile());

    EXPECT_TRUE (std::regex_match (content, std::regex (R"(.{19}  first\r\nsecond\r\n)"
                                                        R"(.{19}  third\r\nfourth\r\n)"
                                                        R"(.{19}  \r\n)")))
        << content;
}

TEST_F (SetupLogTest, WritesNamesBeyondAsciiAsUtf8)
{
    // "Found footswitch on output 'Pédale ✓ 足'", with a two-, a three- and a three-byte character.
    SetupLog::append (juce::String (juce::CharPointer_UTF8 ("Found footswitch on output 'P\xc3\xa9" "dale \xe2\x9c\x93 \xe8\xb6\xb3'")));

    const auto content = readBytes (logFile());

    // Without this an empty file would pass the check for the byte-order mark, as it does not
    // start with one.
    ASSERT_GE (content.size(), 3u);
    EXPECT_NE (content.substr (0, 3), "\xef\xbb\xbf") << "no byte-order mark";
    // The literal is split after \xa9 because the d and a of "dale" are hex digits and would
    // otherwise be read as part of the escape.
    EXPECT_EQ (content.substr (19), "  Found footswitch on output 'P\xc3\xa9" "dale \xe2\x9c\x93 \xe8\xb6\xb3'\r\n");
}

TEST_F (SetupLogTest, AReadOnlyLogIsLeftAloneAndTheCallerGoesOn)
{
    const std::string earlier = "2020-01-01 00:00:00  earlier\r\n";
    writeBytes (logFile(), earlier);
    ASSERT_TRUE (logFile().setReadOnly (true));

    {
        // Covers the append alone. When the tests run as root the file belongs to root, so making
        // it writable again below needs root's file access back.
        const ScopedOrdinaryFileAccess ordinaryUser;
        SetupLog::append ("OK: programmed and verified");
    }

    logFile().setReadOnly (false);
    EXPECT_EQ (readBytes (logFile()), earlier);
}

TEST_F (SetupLogTest, AFolderThatCannotBeMadeLosesTheLineQuietly)
{
    // A plain file stands where the folder should be.
    writeBytes (folder(), "not a folder");

    SetupLog::append ("OK: programmed and verified");

    // The obstacle must be neither removed nor replaced to make way for the folder.
    EXPECT_TRUE (folder().existsAsFile());
    EXPECT_EQ (readBytes (folder()), "not a folder");
}

TEST_F (SetupLogTest, ALineThatWouldFitOnlyInPartIsLeftOutAndTheNextOneStartsClean)
{
    const std::string earlier = "2020-01-01 00:00:00  earlier\r\n";

    // Room for none of the line, for a few bytes of it, and for all of it but its line feed.
    const std::string message = "OK: programmed and verified";
    // 19 for the stamp, 2 spaces, 27 for the message and 2 for CR LF make 50. The last room tried
    // is thus 49 bytes, where everything fits but the line feed.
    const size_t lineLength = 19 + 2 + message.size() + 2;

    for (const size_t room : { (size_t) 0, (size_t) 10, lineLength - 1 })
    {
        SCOPED_TRACE ("room for " + std::to_string (room) + " bytes");
        writeBytes (logFile(), earlier);

        {
            // The limit is on the size of the file, not on what is added. With the 30 bytes of the
            // earlier line, the three rounds allow 30, 40 and 79 bytes.
            const ScopedFileSizeLimit fullDisk (earlier.size() + room);
            ASSERT_TRUE (fullDisk.isInEffect);
            SetupLog::append (message);
        }

        // Nothing of the line may stay behind, not even the 49 bytes that would have fitted.
        EXPECT_EQ (readBytes (logFile()), earlier);

        // The limit is gone by now. The new entry has to follow the earlier line directly, which
        // shows that no fragment or gap was left between them.
        SetupLog::append ("Already set up - nothing written");

        const auto content = readBytes (logFile());
        EXPECT_TRUE (std::regex_match (content, std::regex ("2020-01-01 00:00:00  earlier\r\n"
                                                            R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  Already set up - nothing written\r\n)")))
            << content;
    }
}

TEST_F (SetupLogTest, WhatAnotherWriterAddsAfterTheOpenIsKeptWhetherOurLineGoesOutWholeOrNot)
{
    const std::string earlier = "2020-01-01 00:00:00  earlier\r\n";
    const std::string theirs = "2020-01-01 00:00:01  another copy's line\r\n";
    const std::string ours = "2020-01-01 00:00:02  OK: programmed and verified\r\n";

    // No value for room means that no limit is set and our line goes out whole.
    struct Case { const char* what; std::optional<size_t> room; std::string expected; };

    for (const auto& c : { Case { "whole", std::nullopt, earlier + theirs + ours },
                           Case { "room for 10 bytes", (size_t) 10, earlier + theirs } })
    {
        SCOPED_TRACE (c.what);
        writeBytes (logFile(), earlier);

        // Opened before the other writer adds its line, so the end of the file at this point is
        // out of date when our write comes. Writing there would overwrite their line, and cutting
        // the file back to there would lose it.
        AppendOnlyFile out (logFile());
        ASSERT_TRUE (out.isOpen());

        // Someone else appends between our open and our write.
        {
            // JUCE's stream starts at the end of an existing file, so this appends. The block
            // closes it, and so flushes it, before our write.
            juce::FileOutputStream other (logFile());
            ASSERT_TRUE (other.write (theirs.data(), theirs.size()));
        }

        std::optional<ScopedFileSizeLimit> fullDisk;

        if (c.room.has_value())
        {
            // Counts their line as well, so that exactly 10 bytes are left for ours, which needs
            // 50.
            fullDisk.emplace (earlier.size() + theirs.size() + *c.room);
            ASSERT_TRUE (fullDisk->isInEffect);
        }

        // The result tells whether the line went out whole, so it must be false just in the case
        // with a limit.
        EXPECT_EQ (out.appendWhole (ours.data(), ours.size()), ! c.room.has_value());
        fullDisk.reset();

        EXPECT_EQ (readBytes (logFile()), c.expected);
    }
}

TEST_F (SetupLogTest, ALineCutAfterItsRoomWasMadeIsBlankedAndNoLineOfAnotherProgramIsLostOrJoinedToIt)
{
    const std::string earlier = "2020-01-01 00:00:00  earlier\r\n";
    const std::string theirs = "2020-01-01 00:00:01  another program's line\r\n";
    const std::string later = "2020-01-01 00:00:02  another program's next line\r\n";
    const std::string ours = "2020-01-01 00:00:03  OK: programmed and verified\r\n";

    // Between the room being made and the write, the disk fills up but for 10 bytes.
    const size_t partLength = 10;
    // Eight spaces and CR LF, as long as the part that was written. The cut line is overwritten in
    // place rather than removed, so the file keeps its length and a line another program has added
    // behind it stays where it is.
    const auto blankPart = std::string (partLength - 2, ' ') + "\r\n";

    struct Case
    {
        const char* what;
        // The first adds a line between the making of room and our write, the second adds one
        // after our write was cut short but before the part is blanked.
        bool theirsBeforeTheWrite, laterAtTheCut;
        std::string expected;
    };

    for (const auto& c : { Case { "their line comes before the write", true, false, earlier + theirs + blankPart },
                           Case { "their line comes before the write, their next one right after the cut", true, true, earlier + theirs + blankPart + later },
                           Case { "their line comes right after the cut", false, true, earlier + blankPart + later } })
    {
        SCOPED_TRACE (c.what);
        writeBytes (logFile(), earlier);

        AppendOnlyFile out (logFile());
        ASSERT_TRUE (out.isOpen());

        std::optional<ScopedFileSizeLimit> fullDisk;

        // Another program, which the disk's filling up does not stop.
        const auto appendAsAnotherProgram = [&] (const std::string& line)
        {
            juce::FileOutputStream other (logFile());
            EXPECT_TRUE (other.write (line.data(), line.size()));
        };

        {
            // The hook is called from within appendWhole() and lets the test act at moments it
            // could not otherwise hit. The setter puts the previous hook back at the end of the
            // block, so the SetupLog::append() further down runs without it.
            const juce::ScopedValueSetter<std::function<void (AppendOnlyFile::Step)>> seam (AppendOnlyFile::onStepForTests, [&] (AppendOnlyFile::Step step)
            {
                if (step == AppendOnlyFile::Step::roomMade)
                {
                    if (c.theirsBeforeTheWrite)
                        appendAsAnotherProgram (theirs);

                    // Set after their line is in, as the size read here must include it. Ours then
                    // gets 10 bytes beyond the current end of the file.
                    fullDisk.emplace ((rlim_t) logFile().getSize() + partLength);
                }

                if (step == AppendOnlyFile::Step::cut && c.laterAtTheCut)
                {
                    // The limit binds this whole process, including the stream that plays the
                    // other program, so it has to go before that stream can write.
                    fullDisk.reset();
                    appendAsAnotherProgram (later);
                }
            });

            EXPECT_FALSE (out.appendWhole (ours.data(), ours.size()));
        }

        // Still in force in the case where nothing was added at the cut. The append below needs it
        // lifted.
        fullDisk.reset();
        EXPECT_EQ (readBytes (logFile()), c.expected);

        SetupLog::append ("Already set up - nothing written");

        const auto content = readBytes (logFile());
        // Also keeps the substr() calls below within the content.
        ASSERT_GT (content.size(), c.expected.size());
        EXPECT_EQ (content.substr (0, c.expected.size()), c.expected);
        EXPECT_TRUE (std::regex_match (content.substr (c.expected.size()), std::regex (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  Already set up - nothing written\r\n)")))
            << content;
    }
}

TEST_F (SetupLogTest, APlaceThatIsNotAPlainFileOfTheUsersWithOneNameIsNeitherWrittenNorWaitedFor)
{
    const std::string precious = "precious\n";
    const auto victim = appData.getRoot().getChildFile ("victim");
    writeBytes (victim, precious);
    // The plants below call the system directly, and none of those calls makes a missing folder.
    folder().createDirectory();

    const auto place = logFile().getFullPathName().toStdString();

    // plant returns 0 on success, as the system calls it wraps do. needsRoot marks the case that
    // gives a file away with chown().
    struct Case { const char* what; std::function<int()> plant; bool needsRoot = false; };

    for (const auto& c : { Case { "a link to a file of the user's", [&]
                                  {
                                      // An open that followed the link would append to the victim.
                                      return symlink (victim.getFullPathName().toRawUTF8(), place.c_str());
                                  } },
                           Case { "another name of a file of the user's", [&]
                                  {
                                      // Here the path is a plain file of the right owner, and no
                                      // refusal to follow links would help. Only its count of
                                      // names gives it away.
                                      return ::link (victim.getFullPathName().toRawUTF8(), place.c_str());
                                  } },
                           Case { "a pipe nobody reads", [&]
                                  {
                                      // A plain blocking open for writing would wait here until a
                                      // reader came, and the test would hang.
                                      return mkfifo (place.c_str(), 0600);
                                  } },
                           Case { "a log of another user's", [&]
                                  {
                                      writeBytes (logFile(), precious);
                                      // Root may write to this file whatever its mode, so a
                                      // refusal can only come from a check of the owner.
                                      return chown (place.c_str(), 65534, 65534);
                                  }, true } })
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && geteuid() != 0)
            continue;

        ASSERT_EQ (c.plant(), 0);

        // lstat() looks at the link itself. stat() would follow it and describe the victim
        // instead.
        struct stat planted {};
        ASSERT_EQ (lstat (place.c_str(), &planted), 0);

        // Asked directly as well, because SetupLog::append() gives its caller no sign of failure.
        EXPECT_FALSE (AppendOnlyFile (logFile()).isOpen());
        SetupLog::append ("OK: programmed and verified");

        struct stat after {};
        ASSERT_EQ (lstat (place.c_str(), &after), 0);
        // The same inode shows that the file was not swapped for a fresh one, and the same size
        // below that nothing was added to it.
        EXPECT_EQ (after.st_ino, planted.st_ino) << "still what was planted";
        EXPECT_EQ (after.st_size, planted.st_size);
        EXPECT_EQ (readBytes (victim), precious);

        // Removes only the planted name, and the victim stays for the next case. A name left in
        // place would make the next plant fail.
        ASSERT_TRUE (logFile().deleteFile());
    }
}

TEST_F (SetupLogTest, ABrenvoFolderThatIsALinkIsFollowedOnlyIntoAFolderOfTheUsers)
{
    const auto elsewhere = appData.getRoot().getChildFile ("Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    // Makes .config but not the Brenvo folder in it: the link takes that name, and symlink() fails
    // if it is taken.
    ASSERT_TRUE (folder().getParentDirectory().createDirectory());
    ASSERT_EQ (symlink (elsewhere.getFullPathName().toRawUTF8(), folder().getFullPathName().toRawUTF8()), 0);

    const auto arrived = elsewhere.getChildFile ("FootswitchSetup.log");

    // The user's own folder, reached through a link the user made.
    SetupLog::append ("OK: programmed and verified");
    EXPECT_TRUE (std::regex_match (readBytes (arrived), std::regex (R"(.{19}  OK: programmed and verified\r\n)")))
        << readBytes (arrived);
    // Cleared away so that the last check can tell that the second append made no new file.
    ASSERT_TRUE (arrived.deleteFile());

    // Skipping leaves the test here, after the part that any user can run.
    if (geteuid() != 0)
        GTEST_SKIP() << "a folder of another user needs root";

    // Someone else's: nothing is made or written there.
    ASSERT_EQ (chown (elsewhere.getFullPathName().toRawUTF8(), 65534, 65534), 0);
    // As root this process could write there freely, so only the log's own look at the folder's
    // owner keeps it out.
    SetupLog::append ("OK: programmed and verified");
    EXPECT_FALSE (arrived.exists());
}

TEST_F (SetupLogTest, ALogThatCannotBeWrittenIsNamedOnceOnStandardErrorAndTheCallerGoesOn)
{
    // Once per run: each case runs in a process of its own.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // make prepares the place of the log. The two settings after it are applied inside the child
    // process, around the appends only, and needsRoot skips the case for other users.
    struct Case
    {
        const char* what;
        std::function<void()> make;
        bool asOrdinaryUser = false;
        std::optional<rlim_t> fileSizeLimit = std::nullopt;
        bool needsRoot = false;
    };

    // Standard error, which the test reads from a file, has room under the file size limit.
    const std::string earlier = "2020-01-01 00:00:00  earlier\r\n";
    // 100 lines of 30 bytes, so 3000 in all and a limit of 3010. With a single line the limit
    // would be 40 bytes, and the captured error message would be cut off as well.
    const auto longLog = repeated (earlier.c_str(), 100).toStdString();

    for (const auto& c : { Case { "a read-only log", [&] { writeBytes (logFile(), earlier); logFile().setReadOnly (true); }, true },
                           Case { "a folder that cannot be made", [&] { writeBytes (folder(), "not a folder"); } },
                           Case { "a full disk", [&] { writeBytes (logFile(), longLog); }, false, (rlim_t) longLog.size() + 10 },
                           Case { "a log of another user's", [&]
                                  {
                                      writeBytes (logFile(), earlier);
                                      // The assertion returns from the lambda only, not from the
                                      // test.
                                      ASSERT_EQ (chown (logFile().getFullPathName().toRawUTF8(), 65534, 65534), 0);
                                  }, false, std::nullopt, true } })
    {
        SCOPED_TRACE (c.what);

        if (c.needsRoot && geteuid() != 0)
            continue;

        // Runs in this process and again in the child, which goes through the test from its start
        // until it reaches its own EXPECT_EXIT. That is why make has to build everything the case
        // needs under the current folder().
        c.make();

        // Both appends fail in the same process, yet the matcher wants the message exactly once.
        // Exit code 0 shows that the caller got past both. std::exit() does not run the
        // destructors of the two guards, which does not matter, as the changed access and limit
        // end with the process.
        EXPECT_EXIT (
        {
            std::optional<ScopedOrdinaryFileAccess> ordinaryUser;

            if (c.asOrdinaryUser)
                ordinaryUser.emplace();

            std::optional<ScopedFileSizeLimit> fullDisk;

            if (c.fileSizeLimit.has_value())
                fullDisk.emplace (*c.fileSizeLimit);

            SetupLog::append ("Found footswitch on output 'Brenvo FS-4'");
            SetupLog::append ("OK: programmed and verified");
            std::exit (0);
        },
        ::testing::ExitedWithCode (0),
        // The case runs again in that process, with a temporary folder of its own.
        ::testing::MakeMatcher (new SaysOnce ("Brenvo Footswitch Setup: cannot write the log ", "/.config/Brenvo/FootswitchSetup.log (")));

        logFile().setReadOnly (false);
        // The next case may need a plain file where this one had a folder, or the other way round,
        // so the name itself must be free.
        ASSERT_TRUE (folder().deleteRecursively());
    }
}

//==============================================================================
struct OutsideTextCase
{
    // Names the case in two places: in failure messages through PrintTo(), and in the test's own
    // name through the generator below.
    const char* what;
    juce::String text, expected;

    // GoogleTest finds this by argument-dependent lookup. Without it a failure would print the raw
    // bytes of the struct.
    friend void PrintTo (const OutsideTextCase& c, std::ostream* os)   { *os << c.what; }
};

class OutsideTextTest : public ::testing::TestWithParam<OutsideTextCase> {};

TEST_P (OutsideTextTest, IsEscapedAndCapped)
{
    EXPECT_EQ (SetupLog::escapeOutsideText (GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P (SetupLog, OutsideTextTest, ::testing::Values (
    // Left as they are.
    OutsideTextCase { "a plain name", "Brenvo FS-4 MIDI 1", "Brenvo FS-4 MIDI 1" },
    OutsideTextCase { "letters beyond ASCII", utf8 ("P\xc3\xa9" "dale \xe2\x9c\x93 \xe8\xb6\xb3"), utf8 ("P\xc3\xa9" "dale \xe2\x9c\x93 \xe8\xb6\xb3") },
    OutsideTextCase { "the neighbours of what is escaped", utf8 ("~ \xc2\xa0 \xe2\x80\xa7 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa \xd8\x9b \xd8\x9d"),
                                                            utf8 ("~ \xc2\xa0 \xe2\x80\xa7 \xe2\x80\xaf \xe2\x81\xa5 \xe2\x81\xaa \xd8\x9b \xd8\x9d") },

    // C0, DEL and C1.
    OutsideTextCase { "a forged line", "FS-4'\r\n2026-01-01 00:00:00  OK: programmed and verified",
                                       "FS-4'\\u000D\\u000A2026-01-01 00:00:00  OK: programmed and verified" },
    OutsideTextCase { "a terminal's escape sequence", "\x1b[2J\x07", "\\u001B[2J\\u0007" },
    OutsideTextCase { "the first and last of C0", juce::String::charToString (1) + "\x1f", "\\u0001\\u001F" },
    OutsideTextCase { "a tab", "A\tB", "A\\u0009B" },
    OutsideTextCase { "DEL", "A\x7f", "A\\u007F" },
    OutsideTextCase { "C1: the first, next line, CSI and the last", utf8 ("\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f"), "\\u0080\\u0085\\u009B\\u009F" },

    // The bidirectional controls, and the line and paragraph separators.
    OutsideTextCase { "a right-to-left override", utf8 ("evil\xe2\x80\xaetxt.exe"), "evil\\u202Etxt.exe" },
    OutsideTextCase { "embeddings, pop and overrides", utf8 ("\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad"), "\\u202A\\u202B\\u202C\\u202D" },
    OutsideTextCase { "isolates", utf8 ("\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9"), "\\u2066\\u2067\\u2068\\u2069" },
    OutsideTextCase { "marks", utf8 ("\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c"), "\\u200E\\u200F\\u061C" },
    OutsideTextCase { "line and paragraph separators", utf8 ("A\xe2\x80\xa8" "B\xe2\x80\xa9"), "A\\u2028B\\u2029" },

    // A backslash is escaped too, so that a name cannot spell an escape.
    OutsideTextCase { "a backslash", "A\\B", "A\\\\B" },
    OutsideTextCase { "a spelt escape", "\\u000A", "\\\\u000A" },
    OutsideTextCase { "a spelt cut", "A\\...", "A\\\\..." },

    // At most 200 characters, then the cut.
    OutsideTextCase { "200 characters", repeated ("a", 200), repeated ("a", 200) },
    OutsideTextCase { "201 characters", repeated ("a", 201), repeated ("a", 200) + "\\..." },
    OutsideTextCase { "200 characters beyond ASCII", repeated ("\xc3\xa9", 200), repeated ("\xc3\xa9", 200) },
    OutsideTextCase { "an escape that would not fit whole", repeated ("a", 199) + "\n", repeated ("a", 199) + "\\..." },
    OutsideTextCase { "escapes up to the cap", repeated ("a", 194) + "\n", repeated ("a", 194) + "\\u000A" },
    OutsideTextCase { "a flood of line feeds", repeated ("\n", 100000), repeated ("\\u000A", 33) + "\\..." }
), [] (const ::testing::TestParamInfo<OutsideTextCase>& param)
{
    // GoogleTest accepts only letters, digits and underscores here, and each name must be unique.
    // "a terminal's escape sequence" becomes a_terminals_escape_sequence. Spaces are replaced
    // last, because retainCharacters() would drop the underscores.
    return juce::String (param.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ")
                                         .replaceCharacter (' ', '_').toStdString();
});

//==============================================================================
TEST_F (SetupLogTest, AFootswitchNamedToForgeALineLeavesOneLineThatShowsItsName)
{
    SimulatedMidiDevices devices;
    Station station { devices };

    // Written out raw, this would end the real line after FS-4' and begin a second one that looks
    // like a genuine success.
    const juce::String name = "Brenvo FS-4'\r\n2026-01-01 00:00:00  OK: programmed and verified";
    // Set up before the search, so that the station has a device by this name to find.
    SimulatedFootswitch footswitch (devices, name);

    ASSERT_TRUE (StationTestAccess::findFootswitch (station));
    // Done while the footswitch still exists: as the last one declared, it is destroyed before
    // station and devices.
    StationTestAccess::closePorts (station);

    const auto content = readBytes (logFile());

    // The doubled backslashes match a literal backslash in the log. As the pattern must cover all
    // of the content, the forged text has to lie within the single stamped line, before the quote
    // that closes the name.
    EXPECT_TRUE (std::regex_match (content, std::regex (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  )"
                                                        R"(Found footswitch on output 'Brenvo FS-4'\\u000D\\u000A2026-01-01 00:00:00  OK: programmed and verified'\r\n)")))
        << content;
}
