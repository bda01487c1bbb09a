/*
 * Feeds statuses to a StatusAnnouncer and compares the text it returns with what a screen reader
 * should be told: title and detail when the state or a text has changed, an empty string when
 * nothing or only the progress has. The answer depends on the status given before, so the first
 * test plays one long script through a single announcer, tick by tick. The last test is about
 * wording alone and takes a new announcer for each case.
 */
#include "ui/StatusAnnouncer.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
    const char* const plugIn       = "Plug in your footswitch";
    const char* const connect      = "Connect it to this unit with a USB cable. Setup starts automatically.";
    const char* const closeApps    = "If it's already plugged in, close Brenvo Suite, Gig Performer and any other music "
                                     "apps, then wait a few seconds.";
    const char* const checking     = "Checking your footswitch...";
    const char* const settingUp    = "Setting up your footswitch...";
    const char* const verifying    = "Checking the new settings...";
    const char* const dontUnplug   = "Please don't unplug it.";
    const char* const ready        = "Your footswitch is ready";
    const char* const readyDetail  = "All settings are in place. You can unplug it and close this window.";
    const char* const alreadySetUp = "Your footswitch is already set up";
    const char* const nothingToDo  = "Nothing needed changing. You can unplug it and close this window.";
    const char* const interrupted  = "Setup was interrupted";
    const char* const replug       = "Unplug the footswitch, plug it back in with the USB cable and wait a few seconds.";

    /** One tick of the timer: the status it reads and what a screen reader is told then. */
    struct Tick
    {
        StationStatus status;
        // Empty when nothing is to be said on this tick.
        juce::String announcement;
    };

    /** A status read on several ticks in a row: told on the first only. */
    void addTicks (std::vector<Tick>& script, StationState state, const char* title, const char* detail,
                   float progress, const juce::String& announcement, int ticks = 3)
    {
        // With the default of 3 ticks the script gets the announcement once and then two empty
        // strings. The status must therefore differ in state, title or detail from the one added
        // before it, or the first tick would expect too much.
        for (int i = 0; i < ticks; ++i)
            script.push_back ({ { state, title, detail, progress }, i == 0 ? announcement : juce::String() });
    }

    /** A programme written step by step, as the engine publishes it: one status per step. */
    void addProgramming (std::vector<Tick>& script, int steps)
    {
        // Progress is counted in 34ths whatever the number of steps: 34 steps run from 0 to 33/34,
        // while 5 stop at 4/34, as when the footswitch is pulled out. Only the first step is told,
        // because the later ones differ in progress alone.
        for (int i = 0; i < steps; ++i)
            script.push_back ({ { StationState::Busy, settingUp, dontUnplug, (float) i / 34.0f },
                                i == 0 ? juce::String (settingUp) + " " + dontUnplug : juce::String() });
    }
}

TEST (StatusAnnouncer, TellsEachNewStatusOnceAndNoProgressStep)
{
    // For titles without closing punctuation, which get a full stop before the detail.
    const auto told = [] (const char* title, const char* detail) { return juce::String (title) + ". " + detail; };
    // The busy titles already end in dots, so only a space goes between them and the detail.
    const auto busy = [] (const char* title) { return juce::String (title) + " " + dontUnplug; };

    std::vector<Tick> script;

    // Waiting, then the footswitch found busy elsewhere, then free.
    addTicks (script, StationState::Idle, plugIn, connect, -1.0f, told (plugIn, connect));
    // State and title stay the same here; the new detail alone has to be enough for an
    // announcement.
    addTicks (script, StationState::Idle, plugIn, closeApps, -1.0f, told (plugIn, closeApps));

    // A first setup: checked, programmed in 34 steps, verified, ready; then unplugged.
    addTicks (script, StationState::Busy, checking, dontUnplug, -1.0f, busy (checking));
    addProgramming (script, 34);
    // Still Busy after the last step, so it is the new title that gets this told, not the progress
    // reaching 1.
    addTicks (script, StationState::Busy, verifying, dontUnplug, 1.0f, busy (verifying));
    addTicks (script, StationState::Ready, ready, readyDetail, -1.0f, told (ready, readyDetail));
    // Told a second time although the same words opened the script: a status is compared with the
    // one just before it, not with all those told earlier.
    addTicks (script, StationState::Idle, plugIn, connect, -1.0f, told (plugIn, connect));

    // The same footswitch again: nothing to write.
    addTicks (script, StationState::Busy, checking, dontUnplug, -1.0f, busy (checking));
    addTicks (script, StationState::AlreadySetUp, alreadySetUp, nothingToDo, -1.0f, told (alreadySetUp, nothingToDo));
    addTicks (script, StationState::Idle, plugIn, connect, -1.0f, told (plugIn, connect));

    // One pulled out after five steps.
    addTicks (script, StationState::Busy, checking, dontUnplug, -1.0f, busy (checking));
    // The same texts as in the first setup have to be told again for this footswitch.
    addProgramming (script, 5);
    addTicks (script, StationState::Failed, interrupted, replug, -1.0f, told (interrupted, replug));
    addTicks (script, StationState::Idle, plugIn, connect, -1.0f, told (plugIn, connect));

    // One announcer for the whole script, since it has to remember the previous status from tick
    // to tick.
    StatusAnnouncer announcer;

    for (size_t i = 0; i < script.size(); ++i)
    {
        // Names the failing tick, counted from 0. The first programming step, for example, is tick
        // 9, after three groups of three.
        SCOPED_TRACE ("tick " + std::to_string (i) + ": " + script[i].status.title.toStdString());
        EXPECT_EQ (announcer.announcementFor (script[i].status), script[i].announcement);
    }
}

TEST (StatusAnnouncer, TellsAChangeOfStateEvenWithTheSameTexts)
{
    StatusAnnouncer announcer;

    // The very first status is told, having nothing before it to be compared with.
    EXPECT_EQ (announcer.announcementFor ({ StationState::Busy, "Title", "Detail.", -1.0f }), "Title. Detail.");
    EXPECT_EQ (announcer.announcementFor ({ StationState::Failed, "Title", "Detail.", -1.0f }), "Title. Detail.");
    // Only the progress moves, from -1 to 0.5, so nothing is said.
    EXPECT_EQ (announcer.announcementFor ({ StationState::Failed, "Title", "Detail.", 0.5f }), "");
}

TEST (StatusAnnouncer, MakesOneSentenceOfTitleAndDetail)
{
    // The detail is closed with a full stop too, as "Unplug it" shows, while a mark such as "!" is
    // kept as it is. Spaces around either text are dropped, and an empty title or detail leaves no
    // stray stop or space behind.
    struct Case
    {
        const char* title;
        const char* detail;
        const char* announcement;
    };

    // A title without closing punctuation gets a full stop, so that the detail is a sentence of its own.
    const Case cases[] = {
        { "Your footswitch is ready", "You can unplug it.", "Your footswitch is ready. You can unplug it." },
        { "Checking your footswitch...", "Please don't unplug it.", "Checking your footswitch... Please don't unplug it." },
        { "Done!", "Unplug it", "Done! Unplug it." },
        { "Only a title", "", "Only a title." },
        { "", "Only a detail.", "Only a detail." },
        { "  Spaced out  ", "  detail. ", "Spaced out. detail." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.announcement);
        // A new announcer makes each case a first status, so its text is returned whatever the
        // case before it was.
        StatusAnnouncer announcer;
        EXPECT_EQ (announcer.announcementFor ({ StationState::Idle, c.title, c.detail, -1.0f }), c.announcement);
    }
}
