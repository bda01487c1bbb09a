#include "MainComponent.h"

#include "JuceCompat.h"
#include "Palette.h"
#include "WholePixelCachedImage.h"
#include "engine/FootswitchMessages.h"

#include <BinaryData.h>

#include <algorithm>

namespace
{
    juce::Image loadLogo()
    {
        int size = 0;

        if (auto* data = BinaryData::getNamedResource ("brenvo_logo_png", size))
            return juce::ImageCache::getFromMemory (data, size);

        return {};
    }

    const char* const versionLine = "v1.0.7  |  built 2026-11-19 10:21";

    const char* const noticeHeading = "Before you start";
    const char* const noticeRequest = "Please close any other software that uses Bluetooth first, so nothing else talks to "
                                      "the footswitch while it is being set up:";
    const char* const noticeSoftware[] = { "Bt Midi Connector",
                                           "Brenvo Suite",
                                           "Gig Performer or any other music software that uses Bluetooth" };
    const char* const noticeClosing = "You can open them again when setup is finished.";

    /** The notice as a screen reader speaks it: the request, the software it names, the closing line. */
    juce::String noticeDescription()
    {
        juce::StringArray software;

        for (auto* name : noticeSoftware)
            software.add (name);

        return juce::String (noticeRequest) + " " + software.joinIntoString (", ") + ". " + noticeClosing;
    }

    /** The colour of LED `led` (0 to 3, switches A to D); pulse runs from 0.1 to 1 and back. */
    juce::Colour ledColour (const StationStatus& status, int led, float pulse)
    {
        switch (status.state)
        {
            case StationState::Ready:
            case StationState::AlreadySetUp:
                return Palette::green;

            case StationState::Failed:
                return Palette::red;

            case StationState::Busy:
                // Without measured progress all four pulse; with it they fill up from A to D.
                if (status.progress < 0.0f || status.progress >= 1.0f)
                    return Palette::amber.withMultipliedAlpha (pulse);

                return (float) led < 4.0f * status.progress ? Palette::amber : Palette::ledOff;

            case StationState::Idle:
            default:
                return Palette::ledOff.brighter (pulse * 0.25f);
        }
    }

    /** A setup's progress in words, such as "17 of 34", while the engine writes or verifies the
        settings; empty otherwise.
    */
    juce::String progressText (const StationStatus& status)
    {
        if (status.state != StationState::Busy || status.progress < 0.0f)
            return {};

        const auto steps = FootswitchMessages::programmeMessages().size();
        return juce::String (juce::roundToInt (status.progress * (float) steps)) + " of " + juce::String (steps);
    }

    /** Where each part of the window goes, stacked from the top of the content area. */
    struct ScreenLayout
    {
        explicit ScreenLayout (juce::Rectangle<float> bounds)
        {
            auto area = bounds.reduced (28.0f, 22.0f);
            header = area.removeFromTop (34.0f);
            versionLine = area.removeFromTop (18.0f);
            notice = area;

            area.removeFromTop (34.0f);
            card = area.removeFromTop (130.0f).withSizeKeepingCentre (380.0f, 130.0f);

            area.removeFromTop (8.0f);
            summaryStrip = area.removeFromTop (60.0f);

            area.removeFromTop (14.0f);
            title = area.removeFromTop (34.0f).toNearestInt();
            detail = area.removeFromTop (48.0f).reduced (20.0f, 0.0f).toNearestInt();
            usbHint = area.removeFromBottom (18.0f);
        }

        juce::Rectangle<float> header, versionLine, notice, card, summaryStrip, usbHint;
        juce::Rectangle<int> title, detail;
    };

    /** The x of the centre of switch i's column (0 to 3, switches A to D) in the footswitch's card. */
    float columnCentre (juce::Rectangle<float> card, int i)
    {
        return card.getX() + ((float) i + 0.5f) * card.getWidth() / 4.0f;
    }

    juce::String channelLine (const std::array<SwitchSummary, 4>& summaries)
    {
        const auto a = summaries[0].channel;

        if (summaries[1].channel == a && summaries[2].channel == a && summaries[3].channel == a)
            return "All on MIDI channel " + juce::String (a);

        return "MIDI channels: A " + juce::String (a)
             + ", B " + juce::String (summaries[1].channel)
             + ", C " + juce::String (summaries[2].channel)
             + ", D " + juce::String (summaries[3].channel);
    }
}

//==============================================================================
/**
    Gives a screen reader what the content shows in words: the notice's heading and text, or
    the status title and detail, with a setup's progress as the value. They are read afresh
    whenever asked for, so they follow every change of view and status.
*/
class MainComponent::ContentAccessibilityHandler final : public juce::AccessibilityHandler
{
public:
    explicit ContentAccessibilityHandler (MainComponent& contentToWrap)
        : juce::AccessibilityHandler (contentToWrap, juce::AccessibilityRole::group, {},
                                      { std::make_unique<ProgressValue> (contentToWrap) }),
          content (contentToWrap)
    {
    }

    juce::String getTitle() const override
    {
        return content.setupStarted ? content.currentStatus.title : juce::String (noticeHeading);
    }

    juce::String getDescription() const override
    {
        return content.setupStarted ? content.currentStatus.detail : noticeDescription();
    }

private:
    class ProgressValue final : public juce::AccessibilityTextValueInterface
    {
    public:
        explicit ProgressValue (const MainComponent& contentToRead) : content (contentToRead) {}

        bool isReadOnly() const override                      { return true; }
        void setValueAsString (const juce::String&) override  {}

        juce::String getCurrentValueAsString() const override
        {
            return content.setupStarted ? progressText (content.currentStatus) : juce::String();
        }

    private:
        const MainComponent& content;
    };

    const MainComponent& content;
};

//==============================================================================
MainComponent::MainComponent()
{
    logoImage = loadLogo();
    buildSummary (switchSummaries, expressionText);

    continueButton.setColour (juce::TextButton::buttonColourId, Palette::green.darker (0.3f));
    continueButton.setColour (juce::TextButton::textColourOffId, Palette::textBright);
    continueButton.onClick = [this] { continueToSetup(); };

    // The button changes only with the pointer and the focus, yet the window repaints 30 times
    // a second: its picture is kept and composed, which may round its anti-aliased edges one
    // step apart from drawing it afresh.
    continueButton.setCachedComponentImage (new WholePixelCachedImage (continueButton));
    addAndMakeVisible (continueButton);

    // paint covers every pixel, so JUCE need not paint the window behind it on every frame.
    setOpaque (true);

    setSize (560, 502);
    startTimerHz (30);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    if (auto content = fixedContent(); content != fixedLayersContent)
    {
        fixedLayersContent = std::move (content);
        fixedLayers.invalidate();
    }

    fixedLayers.draw (g, getLocalBounds(), [this] (juce::Graphics& layer) { paintFixedLayers (layer); });

    if (setupStarted)
        paintMovingParts (g);
}

MainComponent::FixedContent MainComponent::fixedContent() const
{
    return { setupStarted, logoImage, expressionText, switchSummaries,
             setupStarted ? currentStatus.title : juce::String(), setupStarted ? currentStatus.detail : juce::String() };
}

bool MainComponent::FixedContent::operator== (const FixedContent& other) const
{
    const auto sameSummary = [] (const SwitchSummary& a, const SwitchSummary& b)
    {
        return a.pressText == b.pressText && a.holdText == b.holdText && a.channel == b.channel;
    };

    return setupStarted == other.setupStarted
        && logo == other.logo
        && expressionText == other.expressionText
        && statusTitle == other.statusTitle
        && statusDetail == other.statusDetail
        && std::equal (switchSummaries.begin(), switchSummaries.end(), other.switchSummaries.begin(), sameSummary);
}

void MainComponent::paintFixedLayers (juce::Graphics& g) const
{
    const ScreenLayout layout (getLocalBounds().toFloat());

    g.fillAll (Palette::background);

    if (logoImage.isValid())
    {
        const auto logoWidth = (float) logoImage.getWidth() * layout.header.getHeight() / (float) logoImage.getHeight();
        g.drawImage (logoImage, layout.header.withWidth (logoWidth),
                     juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, false);
    }
    else
    {
        g.setColour (Palette::textBright);
        g.setFont (JuceCompat::font (24.0f, juce::Font::bold));
        g.drawText ("Brenvo", layout.header, juce::Justification::centredLeft, true);
    }

    g.setColour (Palette::textDim);
    g.setFont (JuceCompat::font (13.0f));
    g.drawText ("Footswitch setup", layout.header, juce::Justification::centredRight, true);

    g.setColour (Palette::textDim.withAlpha (0.7f));
    g.setFont (JuceCompat::font (11.0f));
    g.drawText (versionLine, layout.versionLine, juce::Justification::centredLeft, true);

    if (! setupStarted)
    {
        drawNotice (g, layout.notice);
        return;
    }

    drawFootswitchBody (g, layout.card);

    if (expressionText.isNotEmpty())
        drawExpressionJack (g, layout.card);

    drawSummary (g, layout.card, layout.summaryStrip);

    g.setColour (Palette::textBright);
    g.setFont (JuceCompat::font (24.0f, juce::Font::bold));
    g.drawFittedText (currentStatus.title, layout.title, juce::Justification::centred, 1, 0.0f);

    g.setColour (Palette::textDim);
    g.setFont (JuceCompat::font (15.0f));
    g.drawFittedText (currentStatus.detail, layout.detail, juce::Justification::centredTop, 2, 0.0f);

    g.setColour (Palette::textDim.withAlpha (0.6f));
    g.setFont (JuceCompat::font (12.0f));
    g.drawText ("Setup uses the USB cable only. Bluetooth isn't needed.", layout.usbHint,
                juce::Justification::centred, true);
}

void MainComponent::paintMovingParts (juce::Graphics& g) const
{
    const ScreenLayout layout (getLocalBounds().toFloat());

    drawLeds (g, layout.card);
}

void MainComponent::drawNotice (juce::Graphics& g, juce::Rectangle<float> area) const
{
    area.removeFromTop (30.0f);
    g.setColour (Palette::amber);
    g.setFont (JuceCompat::font (22.0f, juce::Font::bold));
    g.drawText (noticeHeading, area.removeFromTop (32.0f), juce::Justification::centred, true);

    area.removeFromTop (10.0f);
    g.setColour (Palette::textBright);
    g.setFont (JuceCompat::font (15.0f));
    g.drawFittedText (noticeRequest, area.removeFromTop (44.0f).reduced (10.0f, 0.0f).toNearestInt(),
                      juce::Justification::centred, 2, 0.0f);

    area.removeFromTop (12.0f);
    g.setColour (Palette::textDim);

    const auto bullet = juce::String::charToString ((juce::juce_wchar) 0x2022) + "  ";

    for (auto* name : noticeSoftware)
    {
        // Squeezed rather than cut short: the last words name the software to close.
        g.drawFittedText (bullet + name, area.removeFromTop (24.0f).reduced (60.0f, 0.0f).toNearestInt(),
                          juce::Justification::centredLeft, 1, 0.0f);
    }

    area.removeFromTop (12.0f);
    g.setFont (JuceCompat::font (13.0f));
    g.drawFittedText (noticeClosing, area.removeFromTop (20.0f).toNearestInt(),
                      juce::Justification::centred, 1, 0.0f);
}

void MainComponent::drawFootswitchBody (juce::Graphics& g, juce::Rectangle<float> card) const
{
    g.setColour (Palette::bodyOuter);
    g.fillRoundedRectangle (card, 10.0f);
    g.setColour (Palette::bodyInner);
    g.fillRoundedRectangle (card.reduced (3.0f), 8.0f);

    for (int i = 0; i < 4; ++i)
    {
        const auto cx = columnCentre (card, i);

        g.setColour (Palette::switchGrey.darker (0.5f));
        g.fillEllipse (cx - 20.0f, card.getBottom() - 56.0f, 40.0f, 40.0f);
        g.setColour (Palette::switchGrey);
        g.fillEllipse (cx - 16.0f, card.getBottom() - 52.0f, 32.0f, 32.0f);

        g.setColour (Palette::textDim.withAlpha (0.8f));
        g.setFont (JuceCompat::font (12.0f));
        g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + i)),
                    juce::Rectangle<float> (cx - 10.0f, card.getY() + 39.0f, 20.0f, 14.0f),
                    juce::Justification::centred, true);
    }
}

void MainComponent::drawLeds (juce::Graphics& g, juce::Rectangle<float> card) const
{
    const auto pulse = std::sin (pulsePhase) * 0.45f + 0.55f;

    for (int i = 0; i < 4; ++i)
    {
        const auto cx = columnCentre (card, i);
        const auto led = ledColour (currentStatus, i, pulse);
        const juce::Rectangle<float> glow (cx - 11.0f, card.getY() + 15.0f, 22.0f, 22.0f);

        // JUCE makes a shape into an edge table as tall as the clip; clipped to the glow, the
        // table is a few rows rather than the window's height, which the LEDs would pay every frame.
        const juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (glow.getSmallestIntegerContainer().expanded (1));

        // Only a lit LED glows; the glow keeps its own alpha while the LED itself pulses.
        if (led != Palette::ledOff)
        {
            g.setColour (led.withAlpha (0.25f));
            g.fillEllipse (glow);
        }

        g.setColour (led);
        g.fillEllipse (cx - 5.0f, card.getY() + 21.0f, 10.0f, 10.0f);
    }
}

void MainComponent::drawExpressionJack (juce::Graphics& g, juce::Rectangle<float> card) const
{
    // The socket sits on the body's top edge above switch D.
    const auto b = card.getRight() - card.getWidth() * 0.125f;
    const auto t = card.getY();
    const juce::Rectangle<float> socket (b - 13.0f, t - 6.0f, 26.0f, 12.0f);

    g.setColour (Palette::switchGrey.darker (0.6f));
    g.fillRoundedRectangle (socket, 2.5f);
    g.setColour (Palette::switchGrey);
    g.drawRoundedRectangle (socket, 2.5f, 1.2f);

    g.setColour (juce::Colours::black);
    g.fillEllipse (b - 3.5f, t - 3.5f, 7.0f, 7.0f);

    g.setColour (Palette::textBright);
    g.setFont (JuceCompat::font (13.0f, juce::Font::bold));
    g.drawText (expressionText, juce::Rectangle<float> (b - 55.0f, t - 24.0f, 110.0f, 16.0f),
                juce::Justification::centred, true);
}

void MainComponent::drawSummary (juce::Graphics& g, juce::Rectangle<float> card, juce::Rectangle<float> strip) const
{
    const auto colW = card.getWidth() / 4.0f;
    const auto textW = juce::jmax (90.0f, colW);
    const auto pressH = juce::jmin (strip.getHeight(), 20.0f);
    const auto holdH = juce::jmin (strip.getHeight() - pressH, 18.0f);

    for (size_t i = 0; i < switchSummaries.size(); ++i)
    {
        const auto& summary = switchSummaries[i];
        const auto x = card.getX() + ((float) i + 0.5f) * colW - textW / 2.0f;

        g.setColour (Palette::textBright);
        g.setFont (JuceCompat::font (15.0f, juce::Font::bold));
        g.drawText (summary.pressText, juce::Rectangle<float> (x, strip.getY(), textW, pressH),
                    juce::Justification::centred, true);

        g.setColour (Palette::textDim);
        g.setFont (JuceCompat::font (14.0f));
        g.drawText (summary.holdText, juce::Rectangle<float> (x, strip.getY() + pressH, textW, holdH),
                    juce::Justification::centred, true);
    }

    g.setColour (Palette::textDim.withAlpha (0.8f));
    g.setFont (JuceCompat::font (12.0f));
    g.drawText (channelLine (switchSummaries), strip.withTrimmedTop (44.0f), juce::Justification::centredTop, true);
}

void MainComponent::resized()
{
    continueButton.setBounds ((getWidth() - 280) / 2, getHeight() - 84, 280, 44);
}

std::unique_ptr<juce::AccessibilityHandler> MainComponent::createAccessibilityHandler()
{
    return std::make_unique<ContentAccessibilityHandler> (*this);
}

//==============================================================================
void MainComponent::timerCallback()
{
    // Kept within one turn: a phase that only grew would lose the precision to advance by 0.06
    // after some 17 million ticks, about six days, and the LEDs would stop pulsing.
    pulsePhase = std::fmod (pulsePhase + 0.06f, juce::MathConstants<float>::twoPi);
    currentStatus = station.getStatus();

    // The picture says nothing to someone who cannot see it, so each new status is also told.
    if (setupStarted)
    {
        const auto announcement = statusAnnouncer.announcementFor (currentStatus);

        if (announcement.isNotEmpty())
            juce::AccessibilityHandler::postAnnouncement (announcement,
                                                          juce::AccessibilityHandler::AnnouncementPriority::high);

        if (onStatusShown != nullptr)
            onStatusShown (announcement);
    }

    repaint();
}

void MainComponent::continueToSetup()
{
    setupStarted = true;
    continueButton.setVisible (false);
    station.start();
    repaint();
}
