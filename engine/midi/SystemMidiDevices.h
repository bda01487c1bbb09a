#pragma once

#include "MidiDevices.h"

/** The computer's own MIDI devices, which the program's station uses. */
MidiDevices& systemMidiDevices();
