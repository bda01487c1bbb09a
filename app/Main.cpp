#include "FootswitchSetupApp.h"

// The program's entry point: WinMain on Windows, main elsewhere.
START_JUCE_APPLICATION (FootswitchSetupApp)
