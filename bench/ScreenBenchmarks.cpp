#include "WindowFrame.h"

#include <benchmark/benchmark.h>

namespace
{
    /** Frames as the window draws them 30 times a second on a screen whose scale, in percent,
        is the benchmark's argument: the content painted with the scale applied into an image of
        the window's physical size, in the pixel format that JUCE's X11 windows render into
        (ARGB, with shared-memory images).
    */
    void paintFrames (benchmark::State& state, WindowFrame::Content::View view, WindowFrame::Renderer renderer)
    {
        const auto scale = (float) state.range (0) / 100.0f;
        auto frame = WindowFrame::makeImage (juce::Image::ARGB, scale);
        WindowFrame::Content content (view);

        for (auto _ : state)
            WindowFrame::paint (content.nextFrame(), frame, scale, renderer);

        if (! WindowFrame::Content::isPainted (frame, scale))
            state.SkipWithError ("the frame was not painted");

        state.counters["frames_per_s"] = benchmark::Counter ((double) state.iterations(), benchmark::Counter::kIsRate);
    }

    /** The least a frame can cost in JUCE: the bare window's content, which fills its bounds with
        one colour, painted at the same scale through JUCE's own renderer, as the bare window is.
    */
    void bareFillFrame (benchmark::State& state)
    {
        paintFrames (state, WindowFrame::Content::View::bareFill, WindowFrame::Renderer::juce);
    }

    void noticeViewFrame (benchmark::State& state)
    {
        paintFrames (state, WindowFrame::Content::View::notice, WindowFrame::Renderer::window);
    }

    void statusViewBusyFrame (benchmark::State& state)
    {
        paintFrames (state, WindowFrame::Content::View::statusBusyPulsing, WindowFrame::Renderer::window);
    }

    /** The display scales measured, in percent: Windows laptops run at 125 % and 150 %. */
    void atDisplayScales (benchmark::internal::Benchmark* benchmark)
    {
        benchmark->ArgName ("scale_percent");

        for (const auto percent : { 100, 125, 150, 200 })
            benchmark->Arg (percent);
    }
}

BENCHMARK (bareFillFrame)->Name ("paint/bare_fill_frame_560x502")->Apply (atDisplayScales)->Unit (benchmark::kMicrosecond);
BENCHMARK (noticeViewFrame)->Name ("paint/notice_view_frame_560x502")->Apply (atDisplayScales)->Unit (benchmark::kMicrosecond);
BENCHMARK (statusViewBusyFrame)->Name ("paint/status_view_busy_pulsing_frame_560x502")->Apply (atDisplayScales)->Unit (benchmark::kMicrosecond);
