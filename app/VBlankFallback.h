#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/**
    Keeps a window drawing where the system never reports a vertical blank.

    JUCE 7 on Windows hands a window's changes to the system only on a vertical blank, which it
    waits for with DXGI's WaitForVBlank. Where that wait fails, as it does under Wine, the window
    would keep its first picture for good. Once no blank has come for quietLimitMs, this paints
    the window's pending areas itself, every intervalMs; while blanks come, it does nothing.
*/
class VBlankFallback final : private juce::Timer
{
public:
    static constexpr int quietLimitMs = 100;

    /** The main component repaints 30 times a second; so does the fallback. */
    static constexpr int intervalMs = 33;

    /** Paints the window's pending areas through its peer. */
    explicit VBlankFallback (juce::Component& window);

    /** Calls paintPendingAreas instead, for a window whose painting is watched. */
    VBlankFallback (juce::Component& window, std::function<void()> paintPendingAreas);

    ~VBlankFallback() override = default;

private:
    void timerCallback() override;

    std::function<void()> paintPending;
    juce::uint32 lastBlank;
    juce::VBlankAttachment blanks;

    JUCE_DECLARE_NON_COPYABLE (VBlankFallback)
};
