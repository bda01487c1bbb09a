#include "TemporaryAppDataFolder.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

// JUCE is started as in the program, so that components, fonts and images behave as they do there.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // A whole setup writes the log; it must never reach a real user's.
    const TemporaryAppDataFolder appData;
    const juce::ScopedJuceInitialiser_GUI juce;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
