#include "app/FootswitchSetupApp.h"
#include "ui/WindowRenderer.h"

#include <gtest/gtest.h>

TEST (Window, PaintsThroughTheWindowRenderer)
{
    // JUCE's window asks the window's look and feel for the context that each frame is painted
    // through; without the window's renderer, every frame would be painted at JUCE's own cost.
    FootswitchSetupApp::Window window;
    juce::Image frame (juce::Image::ARGB, window.getWidth(), window.getHeight(), true);

    const auto context = window.getLookAndFeel().createGraphicsContext (frame, {}, frame.getBounds());
    EXPECT_NE (dynamic_cast<WindowRenderer*> (context.get()), nullptr);
}
