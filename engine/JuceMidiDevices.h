#pragma once

#include "MidiDevices.h"

/** The real MIDI devices of the computer, through JUCE. */
class JuceMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, Station& receiver) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
};
