#include "TemporaryAppDataFolder.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

// Every test program runs with JUCE started, as the real program does, so that components,
// timers, fonts and images behave as they do there.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // No test may ever write to a real user's log.
    const TemporaryAppDataFolder appData;
    const juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
