#pragma once

#include "ui/MainComponent.h"

/** Lets tests look inside the main component and set what it paints. */
class MainComponentTestAccess
{
public:
    static Station& station (MainComponent& c)                         { return c.station; }
    static bool isSetupStarted (const MainComponent& c)                { return c.setupStarted; }
    static juce::TextButton& continueButton (MainComponent& c)         { return c.continueButton; }
    static StatusAnnouncer& statusAnnouncer (MainComponent& c)         { return c.statusAnnouncer; }
    static const StationStatus& currentStatus (const MainComponent& c) { return c.currentStatus; }
    static float pulsePhase (const MainComponent& c)                   { return c.pulsePhase; }

    static void setStatus (MainComponent& c, const StationStatus& s)   { c.currentStatus = s; }
    static void setPulsePhase (MainComponent& c, float phase)          { c.pulsePhase = phase; }
    static void setLogo (MainComponent& c, const juce::Image& image)   { c.logoImage = image; }
    static void setExpressionText (MainComponent& c, const juce::String& t) { c.expressionText = t; }
    static const juce::String& expressionText (const MainComponent& c)     { return c.expressionText; }
    static std::array<SwitchSummary, 4>& switchSummaries (MainComponent& c) { return c.switchSummaries; }

    /** Paints the frame in one pass, everything drawn straight into g, as a reference for the
        frame composed from the image of the fixed layers.
    */
    static void paintInOnePass (const MainComponent& c, juce::Graphics& g)
    {
        c.paintFixedLayers (g);

        if (c.setupStarted)
            c.paintMovingParts (g);
    }

    static void clickContinue (MainComponent& c)                       { c.continueButton.onClick(); }
    static void tick (MainComponent& c)                                { c.timerCallback(); }

    /** The status view as the continue action leaves it, but without starting the engine's thread,
        so that its painting can be checked alone.
    */
    static void showStatusView (MainComponent& c)
    {
        c.setupStarted = true;
        c.continueButton.setVisible (false);
    }
};

/** A status as the engine publishes it. */
inline StationStatus stationStatus (StationState state, float progress,
                                    const juce::String& title = {}, const juce::String& detail = {})
{
    StationStatus s;
    s.state = state;
    s.title = title;
    s.detail = detail;
    s.progress = progress;
    return s;
}
