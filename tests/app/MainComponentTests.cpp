/*
 * Checks the main component from the notice it opens with to the running engine behind it,
 * reaching its private parts through a test access class. Each test builds a component of its own,
 * so a click or a tick in one has no effect on the next.
 */
#include "MainComponentTestAccess.h"

#include <gtest/gtest.h>

TEST (MainComponent, HasItsFixedSizeAndTheContinueButtonBelowTheNotice)
{
    MainComponent component;
    auto& button = MainComponentTestAccess::continueButton (component);

    EXPECT_EQ (component.getWidth(), 560);
    EXPECT_EQ (component.getHeight(), 502);
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (140, 418, 280, 44));
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getButtonText(), "I've closed them - continue");
    EXPECT_EQ (button.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff4cc38a).darker (0.3f));
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff2f2f2));
}

TEST (MainComponent, ShowsTheNoticeWithTheEngineStoppedUntilContinue)
{
    MainComponent component;

    EXPECT_FALSE (MainComponentTestAccess::isSetupStarted (component));
    EXPECT_FALSE (MainComponentTestAccess::station (component).isThreadRunning());

    // The timer keeps copying the engine's status meanwhile.
    EXPECT_TRUE (MainComponentTestAccess::currentStatus (component).title.isEmpty());
    // Ticked by hand: the title was still empty above, so the text expected next can only have
    // come from this call.
    MainComponentTestAccess::tick (component);
    EXPECT_EQ (MainComponentTestAccess::currentStatus (component).title, "Plug in your footswitch");
    EXPECT_FALSE (MainComponentTestAccess::station (component).isThreadRunning());
}

TEST (MainComponent, ContinueHidesTheButtonStartsTheEngineAndSwitchesView)
{
    MainComponent component;
    MainComponentTestAccess::clickContinue (component);

    EXPECT_TRUE (MainComponentTestAccess::isSetupStarted (component));
    EXPECT_FALSE (MainComponentTestAccess::continueButton (component).isVisible());
    EXPECT_TRUE (MainComponentTestAccess::station (component).isThreadRunning());
}

TEST (MainComponent, ClosingWhileTheNoticeIsShownDoesNotWait)
{
    // Held by a pointer so that the destruction can be placed between two readings of the clock.
    auto component = std::make_unique<MainComponent>();

    // An engine whose thread never ran has nothing to wait for; the stop allows up to 4000 ms.
    const auto startTime = juce::Time::getMillisecondCounterHiRes();
    component.reset();
    // Far below the 4000 ms a stop may take, with room for a slow machine.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - startTime, 500.0);
}
