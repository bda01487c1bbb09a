#pragma once

#include "CachedLayer.h"
#include "KeyboardTextButton.h"
#include "StatusAnnouncer.h"
#include "engine/ProgrammeSummary.h"
#include "engine/Station.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/**
    The window's only content. Owns the engine, copies its status 30 times a second and paints
    either the before-you-start notice or the status view. A screen reader finds the texts it
    shows and is told each change of status.

    What stays the same from frame to frame (the header, the notice, the footswitch's body and
    switches, the summary and the status texts) is drawn once, at the screen's scale, and drawn
    afresh only when it changes; each frame composes it and draws the LEDs, which pulse, over it.
*/
class MainComponent final : public juce::Component,
                            private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Called on each tick of the status view with the announcement of that tick's status, empty
        when the status is not new: for a screen reader's bridge where JUCE has none.
    */
    std::function<void (const juce::String& announcement)> onStatusShown;

private:
    class ContentAccessibilityHandler;

    /** What the fixed layers show: when it changes, they are drawn afresh. The status texts are
        among them, as they change only with the status, a few times in a setup.
    */
    struct FixedContent
    {
        bool setupStarted = false;
        juce::Image logo;
        juce::String expressionText;
        std::array<SwitchSummary, 4> switchSummaries;
        juce::String statusTitle, statusDetail;

        bool operator== (const FixedContent& other) const;
        bool operator!= (const FixedContent& other) const   { return ! operator== (other); }
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void timerCallback() override;
    void continueToSetup();

    FixedContent fixedContent() const;
    void paintFixedLayers (juce::Graphics& g) const;
    void paintMovingParts (juce::Graphics& g) const;

    void drawNotice (juce::Graphics& g, juce::Rectangle<float> area) const;
    void drawFootswitchBody (juce::Graphics& g, juce::Rectangle<float> card) const;
    void drawLeds (juce::Graphics& g, juce::Rectangle<float> card) const;
    void drawExpressionJack (juce::Graphics& g, juce::Rectangle<float> card) const;
    void drawSummary (juce::Graphics& g, juce::Rectangle<float> card, juce::Rectangle<float> strip) const;

    std::array<SwitchSummary, 4> switchSummaries;
    juce::String expressionText;
    Station station;
    StationStatus currentStatus;
    juce::Image logoImage;
    float pulsePhase = 0.0f;
    bool setupStarted = false;
    KeyboardTextButton continueButton { "I've closed them - continue" };
    StatusAnnouncer statusAnnouncer;
    CachedLayer fixedLayers;
    FixedContent fixedLayersContent;

    friend class MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
