#pragma once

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
*/
class MainComponent final : public juce::Component,
                            private juce::Timer
{
public:
    MainComponent();
    ~MainComponent() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class ContentAccessibilityHandler;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void timerCallback() override;
    void continueToSetup();

    void drawNotice (juce::Graphics& g, juce::Rectangle<float> area) const;
    void drawFootswitchCard (juce::Graphics& g, juce::Rectangle<float> card) const;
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

    friend class MainComponentTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
