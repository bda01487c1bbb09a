#include "MainComponentTestAccess.h"

#include "ui/Palette.h"
#include "ui/WindowRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
    /** One frame as the window draws it 30 times a second: the component and its visible
        children, into an image of the window's size in the pixel format that JUCE's X11 windows
        render into (ARGB, with shared-memory images).
    */
    void paintFrames (benchmark::State& state, MainComponent& component, bool pulsing)
    {
        juce::Image frame (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        float phase = 0.0f;

        for (auto _ : state)
        {
            if (pulsing)
            {
                phase += 0.06f;
                MainComponentTestAccess::setPulsePhase (component, phase);
            }

            WindowRenderer renderer (frame);
            juce::Graphics g (renderer);
            component.paintEntireComponent (g, true);
        }

        // The background colour must have reached the frame's corner, or nothing was drawn.
        if (frame.getPixelAt (0, 0) != Palette::background)
            state.SkipWithError ("the frame was not painted");

        state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    /** The least a frame can cost in JUCE: the window's size filled with one colour, as the bare
        window used as the floor for the real program paints itself, through JUCE's own renderer.
    */
    void bareFillFrame (benchmark::State& state)
    {
        juce::Image frame (juce::Image::ARGB, 560, 502, true);

        for (auto _ : state)
        {
            juce::Graphics g (frame);
            g.fillAll (Palette::background);
        }

        if (frame.getPixelAt (559, 501) != Palette::background)
            state.SkipWithError ("the frame was not filled");
    }

    void noticeViewFrame (benchmark::State& state)
    {
        MainComponent component;
        paintFrames (state, component, false);
    }

    void statusViewBusyFrame (benchmark::State& state)
    {
        MainComponent component;
        MainComponentTestAccess::showStatusView (component);
        MainComponentTestAccess::setStatus (component, { StationState::Busy, "Checking your footswitch...",
                                                         "Please don't unplug it.", -1.0f });
        paintFrames (state, component, true);
    }
}

BENCHMARK (bareFillFrame)->Name ("paint/bare_fill_frame_560x502")->Unit (benchmark::kMicrosecond);
BENCHMARK (noticeViewFrame)->Name ("paint/notice_view_frame_560x502")->Unit (benchmark::kMicrosecond);
BENCHMARK (statusViewBusyFrame)->Name ("paint/status_view_busy_pulsing_frame_560x502")->Unit (benchmark::kMicrosecond);
