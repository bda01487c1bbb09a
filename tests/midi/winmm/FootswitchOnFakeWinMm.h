#pragma once

#include "FakeWinMmDriver.h"
#include "SimulatedFootswitchCore.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

/**
    A simulated footswitch on the fake WinMM driver: the SysEx messages that reach its output
    device, from the back end or from another program, reach its SimulatedFootswitchCore, and
    its answers arrive on its input device from a thread of its own, in order.

    It reads the bytes as a device on a MIDI cable does: a SysEx runs from F0 to F7, a status
    byte inside one breaks it off, and real-time bytes belong to nothing. So a message of the
    back end's that another program's message cut in two is not taken.
*/
class FootswitchOnFakeWinMm
{
public:
    using Bytes = FakeWinMmDriver::Bytes;

    /** Listens to the driver's devices; the driver must outlive it, and the sends be over
        before it goes.
    */
    FootswitchOnFakeWinMm (FakeWinMmDriver& driver, const juce::String& outputName, const juce::String& inputName);
    ~FootswitchOnFakeWinMm();

    Bytes getMemory() const;

private:
    struct Due
    {
        double at;   // high-resolution millisecond counter
        Bytes bytes;
    };

    void reached (const juce::String& deviceName, const Bytes& bytes);
    void deliver();

    FakeWinMmDriver& driver;
    const juce::String outputName, inputName;

    mutable std::mutex lock;
    std::condition_variable dueChanged;
    SimulatedFootswitchCore core;
    Bytes partial;
    bool inSysEx = false;
    std::deque<Due> due;
    bool ending = false;
    std::thread sender;
};
