#pragma once

#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>

/** Makes the window-manager atoms before the first test, so before JUCE first talks to the
    display, which it does when a test builds a component.
*/
class WindowManagerAtomsEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (createWindowManagerAtoms()) << "no X display to open windows on";
    }
};
