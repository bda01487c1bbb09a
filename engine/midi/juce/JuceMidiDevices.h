#pragma once

#include "../MidiDevices.h"

/** The computer's MIDI devices, through JUCE's MidiInput and MidiOutput. */
class JuceMidiDevices final : public MidiDevices
{
public:
    juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override;
    juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override;
    std::unique_ptr<Input> openInput (const juce::String& identifier, Receiver& receiver) override;
    std::unique_ptr<Output> openOutput (const juce::String& identifier) override;
};
