/*
 * Checks what the main component tells assistive technology and how its button answers the
 * keyboard. The ScreenReader tests push a status in through MainComponentTestAccess and read the
 * title, description and value back from the accessibility handler. The announcement test runs the
 * timer step by hand and asks the announcer what is left to tell. The keyboard test opens the
 * application's real window and needs a display and a running message loop.
 */
#include "MainComponentTestAccess.h"
#include "MessageLoop.h"
#include "WindowManagerAtomsEnvironment.h"
#include "app/FootswitchSetupApp.h"

#include <gtest/gtest.h>

namespace
{
    // Registered while the program's globals are set up, before main() runs the tests. Google Test
    // takes ownership of the environment, so it must not be deleted here.
    [[maybe_unused]] const auto* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtomsEnvironment);

    // Both texts are compared word for word, so a change of wording in the component has to be
    // made here too.
    const char* const noticeHeading = "Before you start";
    const char* const noticeText = "Please close any other software that uses Bluetooth first, so nothing else talks "
                                   "to the footswitch while it is being set up: Bt Midi Connector, Brenvo Suite, "
                                   "Gig Performer or any other music software that uses Bluetooth. "
                                   "You can open them again when setup is finished.";

    StationStatus status (StationState state, const char* title, const char* detail, float progress)
    {
        return { state, title, detail, progress };
    }

    /** The main component in a desktop window of its own, not shown: JUCE gives a component an
        accessibility handler only once it belongs to a window.
    */
    struct ScreenReader : public ::testing::Test
    {
        ScreenReader()
        {
            component.addToDesktop (0);
        }

        // Null while the component belongs to no window, so each test asserts on the result before
        // using it.
        juce::AccessibilityHandler* handler()
        {
            return component.getAccessibilityHandler();
        }

        MainComponent component;
    };
}

TEST_F (ScreenReader, NoticeTellsItsHeadingAndText)
{
    // Whatever the engine reports meanwhile, the notice is what the window shows.
    MainComponentTestAccess::setStatus (component, status (StationState::Busy, "Setting up your footswitch...",
                                                           "Please don't unplug it.", 0.5f));

    auto* content = handler();
    ASSERT_NE (content, nullptr);

    EXPECT_EQ (content->getTitle(), noticeHeading);
    EXPECT_EQ (content->getDescription(), noticeText);

    // The notice still has a value interface, but one that is read-only and empty, as there is no
    // progress to tell yet.
    auto* value = content->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_TRUE (value->isReadOnly());
    EXPECT_EQ (value->getCurrentValueAsString(), "");
}

TEST_F (ScreenReader, StatusViewTellsTitleDetailAndProgress)
{
    struct Case
    {
        StationStatus status;
        // The expected value text, empty where no progress should be told.
        const char* progress;
    };

    const char* const dontUnplug = "Please don't unplug it.";
    const char* const replug = "Unplug the footswitch, plug it back in with the USB cable and wait a few seconds.";

    // Progress is told as steps out of 34: 0.5 x 34 gives 17, and 1.0 gives all 34. A progress of
    // -1 gives an empty text even when Busy, and the last case shows that a Failed status stays
    // silent about its 0.25.
    const Case cases[] = {
        { status (StationState::Idle, "Plug in your footswitch",
                  "Connect it to this unit with a USB cable. Setup starts automatically.", -1.0f), "" },
        { status (StationState::Busy, "Checking your footswitch...", dontUnplug, -1.0f),       "" },
        { status (StationState::Busy, "Setting up your footswitch...", dontUnplug, 0.5f),      "17 of 34" },
        { status (StationState::Busy, "Checking the new settings...", dontUnplug, 1.0f),       "34 of 34" },
        { status (StationState::Ready, "Your footswitch is ready",
                  "All settings are in place. You can unplug it and close this window.", -1.0f), "" },
        { status (StationState::AlreadySetUp, "Your footswitch is already set up",
                  "Nothing needed changing. You can unplug it and close this window.", -1.0f),  "" },
        { status (StationState::Failed, "The footswitch didn't answer", replug, -1.0f),         "" },
        { status (StationState::Failed, "Setup was interrupted", replug, 0.25f),                "" },
    };

    MainComponentTestAccess::showStatusView (component);

    // Fetched once and kept for all the cases, so the same handler must follow each change of
    // status and not hold on to the texts it began with.
    auto* content = handler();
    ASSERT_NE (content, nullptr);
    ASSERT_NE (content->getValueInterface(), nullptr);

    for (const auto& c : cases)
    {
        // Names the case in a failure message, since all the cases share the same expectations.
        SCOPED_TRACE (c.status.title.toStdString());
        MainComponentTestAccess::setStatus (component, c.status);

        EXPECT_EQ (content->getTitle(), c.status.title);
        EXPECT_EQ (content->getDescription(), c.status.detail);
        EXPECT_EQ (content->getValueInterface()->getCurrentValueAsString(), c.progress);
    }
}

TEST_F (ScreenReader, ProgressCountsEveryStepOfTheProgramme)
{
    MainComponentTestAccess::showStatusView (component);

    // As in the table test, one handler serves the whole loop, so both pointers are asserted once
    // before it.
    auto* content = handler();
    ASSERT_NE (content, nullptr);
    ASSERT_NE (content->getValueInterface(), nullptr);

    // While it writes step i + 1, the engine publishes i / 34: i steps are done.
    for (int i = 0; i < 34; ++i)
    {
        // A quotient such as i / 34 is rounded when stored as a float, so multiplying it by 34 may
        // land just below i; a count that simply cut off the fraction could then be one short.
        // Step 0 must read "0 of 34" and not be empty, as it is for -1.
        MainComponentTestAccess::setStatus (component, status (StationState::Busy, "Setting up your footswitch...",
                                                               "Please don't unplug it.", (float) i / 34.0f));
        EXPECT_EQ (content->getValueInterface()->getCurrentValueAsString(), juce::String (i) + " of 34");
    }
}

TEST (Announcements, TimerTellsTheStatusOnlyOnceTheStatusViewShows)
{
    // The timer hands each status it reads to the announcer, which tells a status only once.
    const auto alreadyTold = [] (MainComponent& c)
    {
        return MainComponentTestAccess::statusAnnouncer (c)
                   .announcementFor (MainComponentTestAccess::currentStatus (c)).isEmpty();
    };

    // Left on the notice, where a tick must not use up the announcement: the status still has to
    // be told when the status view appears.
    MainComponent notice;
    MainComponentTestAccess::tick (notice);
    EXPECT_FALSE (alreadyTold (notice));

    // A second component, so that nothing told or asked above can affect the answer.
    MainComponent statusView;
    MainComponentTestAccess::showStatusView (statusView);
    MainComponentTestAccess::tick (statusView);
    EXPECT_TRUE (alreadyTold (statusView));
}

TEST (Keyboard, ButtonHasFocusWhenTheWindowOpensAndReturnOrSpacePressIt)
{
    struct Case
    {
        const char* what;
        juce::KeyPress key;
        bool presses;
    };

    const Case cases[] = {
        { "Return", juce::KeyPress (juce::KeyPress::returnKey), true },
        { "Space",  juce::KeyPress (juce::KeyPress::spaceKey),  true },
        { "Escape", juce::KeyPress (juce::KeyPress::escapeKey), false },
        { "C",      juce::KeyPress ('c'),                       false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        // The window as the application opens it, on the display the tests run on.
        FootswitchSetupApp::Window window;
        // The cast gives null if the window holds some other kind of content, and the peer is null
        // without a native window; both are used below, so both are asserted.
        auto* content = dynamic_cast<MainComponent*> (window.getContentComponent());
        ASSERT_NE (content, nullptr);
        ASSERT_NE (window.getPeer(), nullptr);

        const auto& button = MainComponentTestAccess::continueButton (*content);
        // Focus arrives through window system messages, so they have to be dispatched until it
        // does. The false asks about the button itself and not its children.
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return button.hasKeyboardFocus (false); }, 2000));

        // The key as the window system hands it over: to the focused component first.
        window.getPeer()->handleKeyPress (c.key);

        const auto started = [&] { return MainComponentTestAccess::isSetupStarted (*content); };
        // A key that should press gets up to 5 seconds, which are used up only on failure. A key
        // that should not press has to sit out its whole wait to show that nothing started, so
        // that wait is kept to 300 ms.
        EXPECT_EQ (dispatchMessagesUntil (started, c.presses ? 5000 : 300), c.presses);
    }
}
