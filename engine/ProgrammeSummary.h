#pragma once

#include "DataMessage.h"

#include <array>

/** What one switch will send, as shown on screen. */
struct SwitchSummary
{
    juce::String pressText;
    juce::String holdText;
    int channel = 1;
};

/** Every setting address the programme writes, with the value the programme leaves there. */
SettingMap buildProgrammeImage();

/** The same for any list of messages: only write messages count, later ones overriding earlier ones. */
SettingMap buildProgrammeImage (const juce::StringArray& messages);

/** "CC n" or "PC n" for the action block at blockAddress, or empty; sets channel when the block is on. */
juce::String describeAction (const SettingMap& image, int blockAddress, int& channel);

/** Fills the four switch summaries (A to D) and the expression text from the built-in programme. */
void buildSummary (std::array<SwitchSummary, 4>& switchSummaries, juce::String& expressionText);

/** Fills the four switch summaries (A to D) and the expression text from a programme image. */
void summariseProgrammeImage (const SettingMap& image,
                              std::array<SwitchSummary, 4>& switchSummaries,
                              juce::String& expressionText);
