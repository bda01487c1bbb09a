#pragma once

#include "AnswerSchedule.h"
#include "FootswitchFiles.h"
#include "MessageJoiner.h"
#include "FootswitchPort.h"
#include "SimulatedFootswitchCore.h"

#include <csignal>

/**
    A simulated footswitch plugged into Linux: what reaches its port is joined into whole messages
    and handed to its SimulatedFootswitchCore, whose answers go out of the same port when they
    are due. Everything is recorded.
*/
class AlsaFootswitch
{
public:
    AlsaFootswitch (SimulatedFootswitchCore& core, FootswitchPort& port, FootswitchRecord& record);

    /** Works until stop is set, the core unplugs itself or the port goes. Answers not yet sent
        are dropped, as they are when a device is unplugged.
    */
    void run (const volatile std::sig_atomic_t& stop);

private:
    /** Returns true if the footswitch unplugs itself. */
    bool handle (const FootswitchPort::Bytes& message);
    void sendDueAnswers();
    double elapsedMs() const;

    SimulatedFootswitchCore& core;
    FootswitchPort& port;
    FootswitchRecord& record;
    MessageJoiner joiner;
    AnswerSchedule schedule;
    const double startMs;
};
