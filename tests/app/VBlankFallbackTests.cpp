// The window's own painting where no vertical blank comes. On Linux JUCE's peers report a blank
// at the display's rate; a component that is not on the desktop has no peer, so none reaches it,
// as none reaches a window under Wine.

#include "app/VBlankFallback.h"
#include "tests/ui/MessageLoop.h"
#include "tests/ui/WindowManagerAtomsEnvironment.h"

#include <gtest/gtest.h>

namespace
{
    [[maybe_unused]] const auto* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtomsEnvironment);

    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    /** Counts the fallback's paints and notes when the first came. */
    struct PaintCount
    {
        int paints = 0;
        double first = 0;

        std::function<void()> recorder()
        {
            return [this]
            {
                if (paints++ == 0)
                    first = now();
            };
        }
    };

    void runMessagesFor (int milliseconds)
    {
        const auto end = now() + milliseconds;
        dispatchMessagesUntil ([end] { return now() >= end; }, milliseconds + 1000);
    }
}

TEST (VBlankFallback, WithoutBlanksPaintsAtItsTimersPaceOnceTheyHaveBeenMissedForAWhile)
{
    juce::Component window;
    PaintCount count;
    const auto start = now();
    const VBlankFallback fallback (window, count.recorder());

    runMessagesFor (1000);

    ASSERT_GT (count.paints, 0);
    EXPECT_GE (count.first - start, VBlankFallback::quietLimitMs - 1) << "painted before blanks were missed";

    // About 27 in the 900 ms after the quiet limit; a busy machine may delay the timer.
    EXPECT_GE (count.paints, 10);
    EXPECT_LE (count.paints, 1000 / VBlankFallback::intervalMs + 2);
}

TEST (VBlankFallback, PaintsNothingWhileBlanksComeAndTakesOverWhenTheyStop)
{
    juce::Component window;
    window.setSize (200, 100);
    window.addToDesktop (0);
    window.setVisible (true);

    int blanks = 0;
    const juce::VBlankAttachment blankCounter (&window, [&blanks] { ++blanks; });

    PaintCount count;
    const VBlankFallback fallback (window, count.recorder());

    runMessagesFor (600);
    ASSERT_GT (blanks, 10) << "the display reported no blanks";
    EXPECT_EQ (count.paints, 0) << "painted while blanks came";

    // Off the desktop the window has no peer and gets no blanks.
    window.removeFromDesktop();
    const auto stopped = now();
    runMessagesFor (600);

    ASSERT_GT (count.paints, 0);
    EXPECT_LE (count.first - stopped, VBlankFallback::quietLimitMs + VBlankFallback::intervalMs + 200.0);
}
