// The setup log, written into a temporary application-data folder.

#include "engine/SetupLog.h"

#include "TemporaryAppDataFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sys/fsuid.h>
#include <unistd.h>

namespace
{
    std::string readBytes (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return { static_cast<const char*> (block.getData()), block.getSize() };
    }

    void writeBytes (const juce::File& file, const std::string& bytes)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithData (bytes.data(), bytes.size());
    }

    std::string localTimeStamp (std::time_t t)
    {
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
            if (const char* previous = std::getenv ("TZ"))
                previousZone = previous;

            setenv ("TZ", zone, 1);
            tzset();
        }

        ~ScopedTimeZone()
        {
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
            if (geteuid() == 0)
                setfsuid (65534);
        }

        ~ScopedOrdinaryFileAccess()
        {
            if (geteuid() == 0)
                setfsuid (0);
        }
    };
}

class SetupLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (appData.isInEffect()) << "the log must not reach a real user's folder";
    }

    juce::File folder() const   { return appData.getRoot().getChildFile (".config/Brenvo"); }
    juce::File logFile() const  { return folder().getChildFile ("FootswitchSetup.log"); }

    TemporaryAppDataFolder appData;
};

TEST_F (SetupLogTest, CreatesItsFolderAndFileAndStartsWithTheTimeStamp)
{
    ASSERT_FALSE (folder().exists());
    EXPECT_EQ (SetupLog::getFile(), logFile());

    SetupLog::append ("OK: programmed and verified");

    ASSERT_TRUE (logFile().existsAsFile());
    const auto content = readBytes (logFile());

    EXPECT_TRUE (std::regex_match (content, std::regex (R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  OK: programmed and verified\r\n)")))
        << content;
}

TEST_F (SetupLogTest, StampsLinesWithTheLocalTimeToTheSecond)
{
    // 5 h 45 min ahead of UTC, so a stamp in UTC, or in whole hours off, would show.
    const ScopedTimeZone zone ("<+0545>-05:45");

    const auto before = std::time (nullptr);
    SetupLog::append ("Already set up - nothing written");
    const auto after = std::time (nullptr);

    const auto content = readBytes (logFile());
    const auto stamp = content.substr (0, 19);

    bool matchesAMomentOfTheCall = false;

    for (auto t = before; t <= after; ++t)
        matchesAMomentOfTheCall = matchesAMomentOfTheCall || stamp == localTimeStamp (t);

    EXPECT_TRUE (matchesAMomentOfTheCall) << stamp << " is not " << localTimeStamp (before);
    EXPECT_EQ (content.substr (19), "  Already set up - nothing written\r\n");
}

TEST_F (SetupLogTest, AddsAfterTheLastByteOfWhatIsThere)
{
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

    ASSERT_GE (content.size(), 3u);
    EXPECT_NE (content.substr (0, 3), "\xef\xbb\xbf") << "no byte-order mark";
    EXPECT_EQ (content.substr (19), "  Found footswitch on output 'P\xc3\xa9" "dale \xe2\x9c\x93 \xe8\xb6\xb3'\r\n");
}

TEST_F (SetupLogTest, AReadOnlyLogIsLeftAloneAndTheCallerGoesOn)
{
    const std::string earlier = "2020-01-01 00:00:00  earlier\r\n";
    writeBytes (logFile(), earlier);
    ASSERT_TRUE (logFile().setReadOnly (true));

    {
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

    EXPECT_TRUE (folder().existsAsFile());
    EXPECT_EQ (readBytes (folder()), "not a folder");
}
