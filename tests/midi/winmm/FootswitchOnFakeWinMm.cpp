/*
 * Collects the bytes sent to one output device into whole SysEx messages, passes each to the core
 * at its closing F7 and queues the answers with the time each is due. The sender thread waits on
 * that queue and feeds the answers to the input device. One mutex guards the core, the partial
 * message, the queue and the ending flag.
 */
#include "FootswitchOnFakeWinMm.h"

// The thread starts here; sender is declared last, so everything it uses is already constructed.
FootswitchOnFakeWinMm::FootswitchOnFakeWinMm (FakeWinMmDriver& driverToUse, const juce::String& output, const juce::String& input)
    : driver (driverToUse), outputName (output), inputName (input), sender ([this] { deliver(); })
{
    driver.setDeviceListener ([this] (const juce::String& deviceName, const Bytes& bytes) { reached (deviceName, bytes); });
}

FootswitchOnFakeWinMm::~FootswitchOnFakeWinMm()
{
    driver.setDeviceListener (nullptr);

    {
        // Set under the lock, so that the sender cannot miss it between testing its condition and
        // going to sleep.
        const std::lock_guard<std::mutex> sl (lock);
        ending = true;
    }

    dueChanged.notify_all();
    sender.join();
}

FootswitchOnFakeWinMm::Bytes FootswitchOnFakeWinMm::getMemory() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return core.getMemory();
}

void FootswitchOnFakeWinMm::reached (const juce::String& deviceName, const Bytes& bytes)
{
    if (deviceName != outputName)
        return;

    const std::lock_guard<std::mutex> sl (lock);

    for (const auto b : bytes)
    {
        if (b >= 0xf8)
            continue;

        if (b == 0xf0)
        {
            partial = { b };
            inSysEx = true;
        }
        else if (inSysEx && b < 0x80)
        {
            partial.push_back (b);
        }
        else if (inSysEx && b == 0xf7)
        {
            partial.push_back (b);
            inSysEx = false;

            const auto now = juce::Time::getMillisecondCounterHiRes();

            for (auto& answer : core.receive (partial).answers)
                due.push_back ({ now + answer.delayMs, std::move (answer.bytes) });

            dueChanged.notify_all();
        }
        else if (b >= 0x80)
        {
            // The bytes gathered so far stay in partial, but the next F0 replaces them.
            inSysEx = false;
        }
    }
}

void FootswitchOnFakeWinMm::deliver()
{
    std::unique_lock<std::mutex> sl (lock);

    for (;;)
    {
        dueChanged.wait (sl, [this] { return ending || ! due.empty(); });

        if (ending)
            return;

        // Just the front is timed, which keeps the order: an answer due at 20 ms queued behind one
        // due at 50 ms goes out after it.
        const auto waitMs = due.front().at - juce::Time::getMillisecondCounterHiRes();

        if (waitMs > 0)
        {
            dueChanged.wait_for (sl, std::chrono::microseconds ((long long) (waitMs * 1000.0)));
            continue;
        }

        auto answer = std::move (due.front().bytes);
        due.pop_front();

        // Released during the delivery, as reached() needs the lock for whatever is sent
        // meanwhile.
        sl.unlock();
        driver.receive ({ answer }, FakeWinMmDriver::Handback::eachAtOnce, inputName);
        sl.lock();
    }
}
