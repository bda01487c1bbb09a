/*
 * Runs the footswitch as one loop: wait for the port or the next due answer, join what came into
 * messages, hand them to the core, then send what is due. Answers pass through the schedule even
 * without a delay, so they keep their order. Times are milliseconds since construction.
 */
#include "AlsaFootswitch.h"

#include <cerrno>
#include <chrono>

namespace
{
    // How often a footswitch with nothing to do looks at its stop flag.
    constexpr int idlePollMs = 100;

    double nowMs()
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
    }
}

AlsaFootswitch::AlsaFootswitch (SimulatedFootswitchCore& coreToUse, FootswitchPort& portToUse, FootswitchRecord& recordToUse)
    : core (coreToUse),
      port (portToUse),
      record (recordToUse),
      startMs (nowMs())
{
}

void AlsaFootswitch::run (const volatile std::sig_atomic_t& stop)
{
    record.write (elapsedMs(), "plugged");
    auto descriptors = port.getPollDescriptors();
    bool unplugged = false;

    while (! stop && ! unplugged && ! port.isGone())
    {
        auto timeoutMs = schedule.msUntilNext (elapsedMs());

        // With nothing scheduled the timeout is -1, which poll takes as forever; the cap brings
        // the loop back to its stop and isGone checks.
        if (timeoutMs < 0 || timeoutMs > idlePollMs)
            timeoutMs = idlePollMs;

        // A signal makes poll fail with EINTR; going on lets the loop condition see the stop flag.
        if (poll (descriptors.data(), (nfds_t) descriptors.size(), timeoutMs) < 0 && errno != EINTR)
            break;

        for (auto& event : port.readEvents())
            for (auto& message : joiner.add (event))
                if (! unplugged)
                    unplugged = handle (message);

        if (! unplugged)
            sendDueAnswers();
    }

    record.write (elapsedMs(), "unplugged");
}

bool AlsaFootswitch::handle (const FootswitchPort::Bytes& message)
{
    const auto now = elapsedMs();
    record.write (now, "in", message);

    // The core only collects its rejections, so a grown count marks this message as one.
    const auto numRejected = core.getRejectedMessages().size();
    const auto response = core.receive (message);

    if (core.getRejectedMessages().size() > numRejected)
        record.write (now, "rejected", message);

    for (auto& answer : response.answers)
        schedule.add (answer.bytes, now + answer.delayMs);

    return response.unplug;
}

void AlsaFootswitch::sendDueAnswers()
{
    for (auto& answer : schedule.takeDue (elapsedMs()))
        record.write (elapsedMs(), port.send (answer) ? "out" : "refused", answer);
}

double AlsaFootswitch::elapsedMs() const
{
    return nowMs() - startMs;
}
