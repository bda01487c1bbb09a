#include "MainComponent.h"

#include "JuceCompat.h"
#include "Palette.h"

#include <BinaryData.h>

namespace
{
    juce::Image loadLogo()
    {
        int size = 0;

        if (auto* data = BinaryData::getNamedResource ("brenvo_logo_png", size))
            return juce::ImageCache::getFromMemory (data, size);

        return {};
    }
}

//==============================================================================
MainComponent::MainComponent()
{
    logoImage = loadLogo();
    buildSummary (switchSummaries, expressionText);

    continueButton.setColour (juce::TextButton::buttonColourId, Palette::green.darker (0.3f));
    continueButton.setColour (juce::TextButton::textColourOffId, Palette::textBright);
    continueButton.onClick = [this] { continueToSetup(); };
    addAndMakeVisible (continueButton);

    setSize (560, 502);
    startTimerHz (30);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);

    auto area = getLocalBounds().toFloat().reduced (28.0f, 22.0f);
    auto header = area.removeFromTop (34.0f);

    if (logoImage.isValid())
    {
        const auto logoWidth = (float) logoImage.getWidth() * header.getHeight() / (float) logoImage.getHeight();
        g.drawImage (logoImage, header.withWidth (logoWidth),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, false);
    }
    else
    {
        g.setColour (Palette::textBright);
        g.setFont (JuceCompat::font (24.0f, juce::Font::bold));
        g.drawText ("Brenvo", header, juce::Justification::centredLeft, true);
    }

    g.setColour (Palette::textDim);
    g.setFont (JuceCompat::font (13.0f));
    g.drawText ("Footswitch setup", header, juce::Justification::centredRight, true);
}

void MainComponent::resized()
{
    continueButton.setBounds ((getWidth() - 280) / 2, getHeight() - 84, 280, 44);
}

//==============================================================================
void MainComponent::timerCallback()
{
    pulsePhase += 0.06f;
    currentStatus = station.getStatus();
    repaint();
}

void MainComponent::continueToSetup()
{
    setupStarted = true;
    continueButton.setVisible (false);
    station.start();
    repaint();
}
