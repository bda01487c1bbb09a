#pragma once

#include "MainComponentTestAccess.h"

#include "ui/Palette.h"
#include "ui/WindowRenderer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/**
    A frame as a window on a screen of a given scale paints it: an image of the window's physical
    size (its logical size times the scale), into which its content is painted with the scale
    applied, as JUCE's window peers do, through either renderer.
*/
namespace WindowFrame
{
    /** Which renderer paints a frame: JUCE's own, or the one the program's window paints with. */
    enum class Renderer { juce, window };

    /** The window's logical size, the same for the program and the bare window. */
    const juce::Rectangle<int> logicalBounds { 560, 502 };

    /** An image of the window's physical size at scale, as the peer makes for the window. */
    inline juce::Image makeImage (juce::Image::PixelFormat format, float scale)
    {
        const auto physical = logicalBounds * scale;
        return juce::Image (format, physical.getWidth(), physical.getHeight(), true);
    }

    /** What JUCE's peer does to its image before each repaint. The X11 peer clears its ARGB
        image; Windows' peer paints an opaque window's RGB image over what it last held.
    */
    inline void prepareForRepaint (juce::Image& frame)
    {
        if (frame.getFormat() == juce::Image::ARGB)
            frame.clear (frame.getBounds());
    }

    /** Paints component into the whole of frame, as the peer repaints a window at scale. */
    inline void paint (juce::Component& component, const juce::Image& frame, float scale, Renderer renderer)
    {
        const juce::RectangleList<int> clip (frame.getBounds());
        const auto context = renderer == Renderer::window
                                 ? std::make_unique<WindowRenderer> (frame, juce::Point<int>(), clip)
                                 : std::make_unique<juce::LowLevelGraphicsSoftwareRenderer> (frame, juce::Point<int>(), clip);
        context->addTransform (juce::AffineTransform::scale (scale));

        juce::Graphics g (*context);
        component.paintEntireComponent (g, true);
    }

    /** The content of the bare window (BareWindow.cpp): fills its bounds with one colour. */
    class BareFill final : public juce::Component
    {
    public:
        BareFill()
        {
            setOpaque (true);
            setBounds (logicalBounds);
        }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (Palette::background);
        }
    };

    /** What a frame shows: the bare window's fill, or one of the program's views, set up as the
        window shows it; each frame of the busy status view moves its LEDs' pulse on.
    */
    class Content
    {
    public:
        enum class View { bareFill, notice, statusBusyPulsing };

        explicit Content (View viewToShow)
            : view (viewToShow)
        {
            if (view != View::bareFill)
                program = std::make_unique<MainComponent>();

            if (view == View::statusBusyPulsing)
            {
                MainComponentTestAccess::showStatusView (*program);
                MainComponentTestAccess::setStatus (*program, { StationState::Busy, "Checking your footswitch...",
                                                                "Please don't unplug it.", -1.0f });
            }
        }

        /** The component to paint for the next frame. */
        juce::Component& nextFrame()
        {
            if (view == View::bareFill)
                return bareFill;

            if (view == View::statusBusyPulsing)
            {
                pulsePhase += 0.06f;
                MainComponentTestAccess::setPulsePhase (*program, pulsePhase);
            }

            return *program;
        }

        /** Whether the content reached the frame: the background colour at the corners of the
            window's bounds, at scale, the last whole physical pixel included.
        */
        static bool isPainted (const juce::Image& frame, float scale)
        {
            const auto last = (logicalBounds.toFloat() * scale).getBottomRight().toInt() - juce::Point<int> (1, 1);

            return frame.getPixelAt (0, 0) == Palette::background
                && frame.getPixelAt (last.x, last.y) == Palette::background;
        }

    private:
        const View view;
        BareFill bareFill;
        std::unique_ptr<MainComponent> program;
        float pulsePhase = 0.0f;
    };
}
