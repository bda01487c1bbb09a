// The Linux MIDI back end against the kernel's own sequencer, with other clients of it standing
// in for devices. It needs /dev/snd/seq, so it runs in a guest (tests/e2e/run-alsa-sequencer.sh,
// and under the sanitizers from scripts/test-reliability.sh), not among the ordinary tests.

#include "ProcessResources.h"
#include "SequencerTestClient.h"

#include "engine/midi/alsa/AlsaMidiDevices.h"
#include "engine/midi/alsa/AlsaSequencer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

namespace
{
    using namespace std::chrono_literals;

    const std::string programName = "Footswitch Setup under test";
    constexpr unsigned int bothWays = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                      | SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

    double now()
    {
        return juce::Time::getMillisecondCounterHiRes();
    }

    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    /** A SysEx message of that many bytes, F0 to F7, with data bytes of a pattern of its own. */
    Bytes sysEx (size_t size, int seed = 0)
    {
        Bytes message { 0xf0 };

        for (size_t i = 1; i + 1 < size; ++i)
            message.push_back ((juce::uint8) ((i * 7 + size + (size_t) seed) & 0x7f));

        message.push_back (0xf7);
        return message;
    }

    std::vector<Bytes> slices (const Bytes& message, size_t size)
    {
        std::vector<Bytes> result;

        for (size_t start = 0; start < message.size(); start += size)
            result.emplace_back (message.begin() + (long) start, message.begin() + (long) std::min (message.size(), start + size));

        return result;
    }

    Bytes joined (const std::vector<Bytes>& parts)
    {
        Bytes all;

        for (const auto& part : parts)
            all.insert (all.end(), part.begin(), part.end());

        return all;
    }

    snd_seq_event_t clockEvent()
    {
        snd_seq_event_t event;
        snd_seq_ev_clear (&event);
        event.type = SND_SEQ_EVENT_CLOCK;
        return event;
    }

    /** The devices of one client, as "name = identifier". */
    juce::StringArray listedOf (const juce::Array<juce::MidiDeviceInfo>& devices, const SequencerTestClient& client)
    {
        const auto clientPrefix = client.identifier (0).upToFirstOccurrenceOf ("-", true, false);
        juce::StringArray lines;

        for (const auto& device : devices)
            if (device.identifier.startsWith (clientPrefix))
                lines.add (device.name + " = " + device.identifier);

        return lines;
    }

    /** What the inputs pass on, in order. It can hold on to one message, keeping the input
        thread inside the call until it is let go.
    */
    class Recorder final : public MidiDevices::Receiver
    {
    public:
        void receiveMidi (const juce::String& sourceId, const juce::MidiMessage& message) override
        {
            std::unique_lock<std::mutex> held (lock);
            received.push_back ({ sourceId, Bytes (message.getRawData(), message.getRawData() + message.getRawDataSize()) });

            if (std::exchange (holdNext, false))
                holding = true;

            changed.notify_all();
            changed.wait (held, [this] { return ! holding; });
        }

        void holdTheNextMessage()
        {
            const std::lock_guard<std::mutex> held (lock);
            holdNext = true;
        }

        bool waitUntilHolding()
        {
            std::unique_lock<std::mutex> held (lock);
            return changed.wait_for (held, 20s, [this] { return holding; });
        }

        void letGo()
        {
            {
                const std::lock_guard<std::mutex> held (lock);
                holding = false;
            }

            changed.notify_all();
        }

        /** Waits until that many messages have come from the input. */
        bool waitFor (const juce::String& sourceId, size_t count, std::chrono::milliseconds timeout = 20s)
        {
            std::unique_lock<std::mutex> held (lock);
            return changed.wait_for (held, timeout, [&] { return countFrom (sourceId) >= count; });
        }

        std::vector<Bytes> from (const juce::String& sourceId) const
        {
            const std::lock_guard<std::mutex> held (lock);
            std::vector<Bytes> messages;

            for (const auto& message : received)
                if (message.first == sourceId)
                    messages.push_back (message.second);

            return messages;
        }

        size_t size() const
        {
            const std::lock_guard<std::mutex> held (lock);
            return received.size();
        }

    private:
        size_t countFrom (const juce::String& sourceId) const
        {
            return (size_t) std::count_if (received.begin(), received.end(), [&] (auto& m) { return m.first == sourceId; });
        }

        mutable std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<juce::String, Bytes>> received;
        bool holdNext = false;
        bool holding = false;
    };

    /** Counts the clock messages of an input and keeps its SysEx messages, and nothing else:
        what it holds does not grow with the clocks.
    */
    class ClockCounter final : public MidiDevices::Receiver
    {
    public:
        void receiveMidi (const juce::String&, const juce::MidiMessage& message) override
        {
            {
                const std::lock_guard<std::mutex> held (lock);

                if (message.isMidiClock())
                    ++clocks;
                else if (message.isSysEx())
                    sysEx.emplace_back (message.getRawData(), message.getRawData() + message.getRawDataSize());
            }

            changed.notify_all();
        }

        bool waitForClocks (int count)
        {
            std::unique_lock<std::mutex> held (lock);
            return changed.wait_for (held, 20s, [&] { return clocks >= count; });
        }

        std::vector<Bytes> getSysEx() const
        {
            const std::lock_guard<std::mutex> held (lock);
            return sysEx;
        }

    private:
        mutable std::mutex lock;
        std::condition_variable changed;
        int clocks = 0;
        std::vector<Bytes> sysEx;
    };
}

class AlsaSequencerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (SequencerTestClient ("Sequencer check").isOpen()) << "no sequencer (/dev/snd/seq)";
    }

    std::unique_ptr<MidiDevices::Input> openStartedInput (const juce::String& identifier)
    {
        auto input = devices.openInput (identifier, recorder);

        if (input != nullptr)
            input->start();

        return input;
    }

    AlsaMidiDevices devices { programName };
    Recorder recorder;
};

/** Two devices, each with a started input of the program's. */
class AlsaTwoDevicesTest : public AlsaSequencerTest
{
protected:
    void SetUp() override
    {
        AlsaSequencerTest::SetUp();

        if (HasFatalFailure())
            return;

        inputA = openStartedInput (a.identifier (portA));
        inputB = openStartedInput (b.identifier (portB));
        ASSERT_NE (inputA, nullptr);
        ASSERT_NE (inputB, nullptr);
    }

    SequencerTestClient a { "Device A" }, b { "Device B" };
    const int portA = a.createPort ("A MIDI 1", bothWays);
    const int portB = b.createPort ("B MIDI 1", bothWays);
    std::unique_ptr<MidiDevices::Input> inputA, inputB;
};

TEST_F (AlsaSequencerTest, ListsWhatOthersMayConnectToUnderUtf8NamesAsClientDashPortAfreshEachTime)
{
    SequencerTestClient device ("Brenvo Fu\xc3\x9fschalter");
    const auto both = device.createPort ("Brenvo Fu\xc3\x9fschalter MIDI 1", bothWays);
    const auto readable = device.createPort ("Keys Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    const auto writable = device.createPort ("Synth In", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    device.createPort ("Private", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_WRITE);

    const juce::StringArray inputs { utf8 ("Brenvo Fu\xc3\x9fschalter MIDI 1 = ") + device.identifier (both),
                                     "Keys Out = " + device.identifier (readable) };
    const juce::StringArray outputs { utf8 ("Brenvo Fu\xc3\x9fschalter MIDI 1 = ") + device.identifier (both),
                                      "Synth In = " + device.identifier (writable) };

    EXPECT_EQ (listedOf (devices.getAvailableInputs(), device), inputs);
    EXPECT_EQ (listedOf (devices.getAvailableOutputs(), device), outputs);

    // The program's own ports are never listed.
    const auto everyInput = devices.getAvailableInputs().size();
    const auto everyOutput = devices.getAvailableOutputs().size();
    auto input = openStartedInput (device.identifier (both));
    auto output = devices.openOutput (device.identifier (both));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (devices.getAvailableInputs().size(), everyInput);
    EXPECT_EQ (devices.getAvailableOutputs().size(), everyOutput);

    // A device plugged in later is in the next list, and gone from it once unplugged.
    {
        SequencerTestClient later ("Later");
        const auto port = later.createPort ("Later MIDI 1", bothWays);
        EXPECT_EQ (listedOf (devices.getAvailableOutputs(), later), juce::StringArray { "Later MIDI 1 = " + later.identifier (port) });
    }

    EXPECT_EQ (devices.getAvailableOutputs().size(), everyOutput);
}

TEST_F (AlsaTwoDevicesTest, TwoDevicesSendingSysExAtOnceEachReachItsOwnInputWhole)
{
    // Replies of the largest size, in the kernel's 256-byte events, each device's pieces taking
    // turns with the other's: they arrive interleaved in the program's one queue. A round is
    // let through before the next, as the devices would wait for a request.
    std::vector<Bytes> sentA, sentB;

    for (int i = 0; i < 10; ++i)
    {
        sentA.push_back (sysEx (1173, i));
        sentB.push_back (sysEx (1173, 100 + i));
        const auto piecesA = slices (sentA.back(), 256);
        const auto piecesB = slices (sentB.back(), 256);

        for (size_t p = 0; p < piecesA.size(); ++p)
        {
            ASSERT_TRUE (a.sendSysEx (portA, piecesA[p]));
            ASSERT_TRUE (b.sendSysEx (portB, piecesB[p]));
        }

        ASSERT_TRUE (recorder.waitFor (a.identifier (portA), sentA.size()));
        ASSERT_TRUE (recorder.waitFor (b.identifier (portB), sentB.size()));
    }

    EXPECT_EQ (recorder.from (a.identifier (portA)), sentA);
    EXPECT_EQ (recorder.from (b.identifier (portB)), sentB);
    EXPECT_EQ (recorder.size(), sentA.size() + sentB.size());
}

TEST_F (AlsaSequencerTest, AnotherClientCanNeitherConnectToOurPortsNorWriteIntoThem)
{
    SequencerTestClient device ("Brenvo FS-4");
    const auto port = device.createPort ("Brenvo FS-4 MIDI 1", bothWays);
    auto input = openStartedInput (device.identifier (port));
    auto output = devices.openOutput (device.identifier (port));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);

    SequencerTestClient intruder ("Intruder");
    const auto intruderPort = intruder.createPort ("Intruder MIDI 1", bothWays);
    const auto ours = intruder.portsOfClient (programName);
    ASSERT_EQ (ours.size(), 2u) << "an input and an output";

    // A probe answer, written straight into every port of the program's.
    const Bytes answer { 0xf0, 0x00, 0x32, 0x45, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                         0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0xf7 };
    int written = 0;

    for (const auto& ourPort : ours)
    {
        EXPECT_FALSE (intruder.connect (intruder.address (intruderPort), ourPort)) << "connected into " << (int) ourPort.port;
        EXPECT_FALSE (intruder.connect (ourPort, intruder.address (intruderPort))) << "listening to " << (int) ourPort.port;

        if (intruder.sendSysEx (intruderPort, answer, 256, &ourPort))
            ++written;
    }

    EXPECT_EQ (written, 1) << "the kernel takes what is written into the input's port";

    const auto fromDevice = sysEx (20, 1);
    ASSERT_TRUE (device.sendSysEx (port, fromDevice));
    ASSERT_TRUE (recorder.waitFor (device.identifier (port), 1));

    // The device's message came after the intruder's, through the same queue and thread.
    EXPECT_EQ (recorder.from (device.identifier (port)), std::vector<Bytes> { fromDevice });
    EXPECT_EQ (recorder.size(), 1u);
}

TEST_F (AlsaSequencerTest, AnEndlessSysExLeavesMemoryFlat)
{
    SequencerTestClient device ("Sampler");
    const auto port = device.createPort ("Sampler MIDI 1", bothWays);
    const auto id = device.identifier (port);

    // Clock messages between the pieces pass on by themselves and show how far the input
    // thread has read, so that no more is sent than the program's queue holds.
    ClockCounter counter;
    auto input = devices.openInput (id, counter);
    ASSERT_NE (input, nullptr);
    input->start();

    const auto first = sysEx (100, 1);
    ASSERT_TRUE (device.sendSysEx (port, first));
    ASSERT_GE (device.sendEvent (port, clockEvent()), 0);
    ASSERT_TRUE (counter.waitForClocks (1));

    // The heap is what the program's own code takes; resident memory is shown but not checked,
    // for the sanitizers' own memory grows with what the threads do.
    const auto heapBefore = (long long) ProcessResources::heapBytesInUse();
    long long largestHeapGrowth = 0;

    std::printf ("An F0, then data bytes in 256-byte events, from another device:\n");
    std::printf ("%12s %14s %14s\n", "bytes read", "heap growth", "resident");

    ASSERT_TRUE (device.sendSysEx (port, { 0xf0, 0x7d }));
    const Bytes piece (256, 0x55);
    size_t fed = 2, nextReport = 1024 * 1024;
    const size_t total = 16 * 1024 * 1024;
    int clocks = 1;

    while (fed < total)
    {
        for (int i = 0; i < 16; ++i)
        {
            ASSERT_TRUE (device.sendSysEx (port, piece));
            fed += piece.size();
        }

        ASSERT_GE (device.sendEvent (port, clockEvent()), 0);
        ASSERT_TRUE (counter.waitForClocks (++clocks));

        if (fed >= nextReport)
        {
            const auto heapGrowth = (long long) ProcessResources::heapBytesInUse() - heapBefore;
            largestHeapGrowth = std::max (largestHeapGrowth, heapGrowth);
            std::printf ("%12zu %14lld %12zu K\n", fed, heapGrowth, ProcessResources::residentBytes() / 1024);
            nextReport *= 2;
        }
    }

    // Assembly takes up again at the next F0.
    const auto next = sysEx (100, 2);
    ASSERT_TRUE (device.sendSysEx (port, next));
    ASSERT_GE (device.sendEvent (port, clockEvent()), 0);
    ASSERT_TRUE (counter.waitForClocks (++clocks));
    EXPECT_EQ (counter.getSysEx(), (std::vector<Bytes> { first, next }));

    EXPECT_LE (largestHeapGrowth, 256 * 1024) << "16 MiB read";
}

TEST_F (AlsaSequencerTest, EveryEventTheKernelQueuesIsReadAndWhatFollowsItIsHeard)
{
    // A patch bank sent as one event, up to the largest our queue admits: alsa-lib's default read
    // buffer (14,000 bytes) never took an event of 13,973 bytes or more, and nothing behind such
    // an event was read again. Each size also comes written straight into our port, which is
    // read and let go.
    SequencerTestClient device ("Librarian");
    const auto port = device.createPort ("Librarian MIDI 1", bothWays);
    const auto id = device.identifier (port);

    SequencerTestClient intruder ("Intruder");
    const auto intruderPort = intruder.createPort ("Intruder MIDI 1", bothWays);

    auto input = openStartedInput (id);
    ASSERT_NE (input, nullptr);
    const auto ours = intruder.portsOfClient (programName);
    ASSERT_EQ (ours.size(), 1u);

    // One event at a time in our queue, which the largest fills: each is sent once the one
    // before has been read.
    const auto ourClient = (int) ours.front().client;
    const auto queueEmptied = [&]
    {
        for (const auto start = now(); now() - start < 20000.0; std::this_thread::sleep_for (1ms))
            if (intruder.freeInputCells (ourClient) == AlsaSequencer::inputPoolCells)
                return true;

        return false;
    };

    const auto largest = AlsaSequencer::largestEventBytes - sizeof (snd_seq_event_t);
    std::vector<Bytes> sent;

    for (const auto size : { (size_t) 13972, (size_t) 13973, (size_t) 14000, (size_t) 32768, largest })
    {
        SCOPED_TRACE (std::to_string (size) + " bytes in one event");

        ASSERT_TRUE (intruder.sendSysEx (intruderPort, sysEx (size, 1), size, &ours.front()));
        ASSERT_TRUE (queueEmptied()) << "what was written into our port is still waiting";

        sent.push_back (sysEx (size, 2));
        ASSERT_TRUE (device.sendSysEx (port, sent.back(), size));
        ASSERT_TRUE (recorder.waitFor (id, sent.size()));

        sent.push_back (sysEx (20, (int) size));
        ASSERT_TRUE (device.sendSysEx (port, sent.back()));
        ASSERT_TRUE (recorder.waitFor (id, sent.size()));
    }

    // One byte more than the largest does not fit our queue: the kernel refuses it.
    EXPECT_FALSE (device.sendSysEx (port, sysEx (largest + 1, 3), largest + 1));

    EXPECT_EQ (recorder.from (id), sent);
    EXPECT_EQ (recorder.size(), sent.size());
}

TEST_F (AlsaTwoDevicesTest, ABurstThatComesWhileTheInputThreadIsBusyIsNotLost)
{
    // A held message is let go whatever happens: closing the inputs waits for it.
    const juce::ScopeGuard letGoAtTheEnd { [this] { recorder.letGo(); } };
    recorder.holdTheNextMessage();
    ASSERT_TRUE (b.sendSysEx (portB, sysEx (20, 1)));
    ASSERT_TRUE (recorder.waitUntilHolding());

    // Twenty of the largest replies, some 23 KB: more than a sequencer client's queue holds
    // unless it asks for a larger one.
    std::vector<Bytes> burst;

    for (int i = 0; i < 20; ++i)
    {
        burst.push_back (sysEx (1173, i));
        ASSERT_TRUE (a.sendSysEx (portA, burst.back())) << "refused at reply " << i;
    }

    recorder.letGo();
    ASSERT_TRUE (recorder.waitFor (a.identifier (portA), burst.size()));
    EXPECT_EQ (recorder.from (a.identifier (portA)), burst);
}

TEST_F (AlsaTwoDevicesTest, AQueueOverflowDropsTheSysExThatLostItsPieces)
{
    // A's message begins; B's, which comes after it, keeps the input thread in the receiver,
    // so A's beginning has been joined by then.
    ASSERT_TRUE (a.sendSysEx (portA, { 0xf0, 0x01, 0x02, 0x03 }));
    // A held message is let go whatever happens: closing the inputs waits for it.
    const juce::ScopeGuard letGoAtTheEnd { [this] { recorder.letGo(); } };
    recorder.holdTheNextMessage();
    ASSERT_TRUE (b.sendSysEx (portB, sysEx (20, 1)));
    ASSERT_TRUE (recorder.waitUntilHolding());

    // A goes on until the program's queue is full, and once more: the kernel then throws away
    // everything waiting for the program, the rest of A's message with it.
    snd_seq_event_t piece;
    snd_seq_ev_clear (&piece);
    const Bytes data (256, 0x11);
    piece.type = SND_SEQ_EVENT_SYSEX;
    piece.flags = SND_SEQ_EVENT_LENGTH_VARIABLE;
    piece.data.ext.len = (unsigned int) data.size();
    piece.data.ext.ptr = const_cast<juce::uint8*> (data.data());

    int refused = 0;

    for (int i = 0; i < 10000 && refused < 2; ++i)
        if (a.sendEvent (portA, piece) < 0)
            ++refused;

    ASSERT_EQ (refused, 2) << "the program's queue never filled";
    recorder.letGo();

    // Until the input thread reads again, whatever still fits in the queue would be thrown away
    // with the rest; once B's messages come through, that has happened.
    for (int attempt = 0; attempt < 100 && ! recorder.waitFor (b.identifier (portB), 2, 200ms); ++attempt)
        ASSERT_TRUE (b.sendSysEx (portB, sysEx (20, 3)));

    ASSERT_TRUE (a.sendSysEx (portA, { 0x04, 0x05, 0xf7 }));
    const auto next = sysEx (20, 2);
    ASSERT_TRUE (a.sendSysEx (portA, next));
    ASSERT_TRUE (recorder.waitFor (a.identifier (portA), 1));
    EXPECT_EQ (recorder.from (a.identifier (portA)), std::vector<Bytes> { next })
        << "the message that lost its middle is not passed on";
}

TEST_F (AlsaSequencerTest, SendsSysExWholeInEventsOfAtMost256Bytes)
{
    SequencerTestClient device ("Brenvo FS-4");
    const auto port = device.createPort ("Brenvo FS-4 MIDI 1", bothWays);
    auto output = devices.openOutput (device.identifier (port));
    ASSERT_NE (output, nullptr);

    const std::vector<Bytes> messages { sysEx (1173, 1), sysEx (2048, 2), { 0xb0, 0x07, 0x64 }, { 0xf8 } };

    for (const auto& message : messages)
        EXPECT_TRUE (output->sendMessageNow (juce::MidiMessage (message.data(), (int) message.size())));

    const auto events = device.readEvents();
    EXPECT_EQ (joined (events), joined (messages));

    // No event larger than those of the kernel's own MIDI ports.
    for (const auto& event : events)
        EXPECT_LE (event.size(), 256u);

    ASSERT_GE (events.size(), 2u);
    EXPECT_EQ (events[events.size() - 2], messages[2]);
    EXPECT_EQ (events.back(), messages[3]);
}

TEST_F (AlsaSequencerTest, ASendThatTheDeviceCannotTakeFailsAtOnce)
{
    SequencerTestClient device ("Stuck");
    const auto port = device.createPort ("Stuck MIDI 1", bothWays);
    auto output = devices.openOutput (device.identifier (port));
    ASSERT_NE (output, nullptr);

    // More than the device's queue holds, and it never reads.
    const auto message = sysEx (8000);
    const auto start = now();

    EXPECT_FALSE (output->sendMessageNow (juce::MidiMessage (message.data(), (int) message.size())));
    EXPECT_LT (now() - start, 100.0);

    // The device got only what its queue had room for.
    EXPECT_LT (joined (device.readEvents()).size(), message.size());
}

TEST_F (AlsaSequencerTest, NeitherWritesNorListeningCarryOverToTheDeviceThatTakesTheAddressOfOneThatWent)
{
    // A desktop's MIDI bridge connects to every hardware port, this one's too.
    SequencerTestClient bridge ("Bridge");
    const auto bridgePort = bridge.createPort ("Bridge MIDI 1", bothWays);

    auto device = std::make_unique<SequencerTestClient> ("Brenvo FS-4");
    const auto port = device->createPort ("Brenvo FS-4 MIDI 1", bothWays);
    const auto address = device->address (port);
    const auto id = device->identifier (port);
    auto input = openStartedInput (id);
    auto output = devices.openOutput (id);
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    ASSERT_TRUE (bridge.connect (bridge.address (bridgePort), address));
    EXPECT_TRUE (input->isConnected());

    const auto write = sysEx (20, 1);
    const juce::MidiMessage message (write.data(), (int) write.size());
    EXPECT_TRUE (output->sendMessageNow (message));
    EXPECT_EQ (device->readEvents(), std::vector<Bytes> { write });

    // Pulled out in the middle of the writes and plugged back in at once: the sequencer gives
    // it the same address, and the bridge connects to it again.
    device.reset();
    SequencerTestClient again ("Brenvo FS-4");
    const auto portAgain = again.createPort ("Brenvo FS-4 MIDI 1", bothWays);
    const auto addressAgain = again.address (portAgain);
    ASSERT_EQ (std::make_pair (addressAgain.client, addressAgain.port), std::make_pair (address.client, address.port));
    ASSERT_TRUE (bridge.connect (bridge.address (bridgePort), address));

    EXPECT_FALSE (output->sendMessageNow (message)) << "the connection went with the device";
    EXPECT_TRUE (again.readEvents().empty()) << "a write of the earlier device's reached the one plugged in";

    // The input hears nothing of the device there now, and says so.
    EXPECT_FALSE (input->isConnected());
    ASSERT_TRUE (again.sendSysEx (portAgain, sysEx (20, 2)));
    juce::Thread::sleep (100);
    EXPECT_TRUE (recorder.from (id).empty());
}

TEST_F (AlsaSequencerTest, ADeviceThatGoesAwayClosesCleanlyAndClosingEndsTheConnections)
{
    SequencerTestClient observer ("Observer");

    {
        auto device = std::make_unique<SequencerTestClient> ("Brenvo FS-4");
        const auto port = device->createPort ("Brenvo FS-4 MIDI 1", bothWays);
        const auto address = device->address (port);
        auto input = openStartedInput (device->identifier (port));
        auto output = devices.openOutput (device->identifier (port));
        ASSERT_NE (input, nullptr);
        ASSERT_NE (output, nullptr);
        EXPECT_EQ (observer.readUse (address), 1);
        EXPECT_EQ (observer.writeUse (address), 1);

        device.reset();

        const auto message = sysEx (20);
        auto start = now();
        EXPECT_FALSE (output->sendMessageNow (juce::MidiMessage (message.data(), (int) message.size())));
        EXPECT_LT (now() - start, 100.0) << "a port that is gone refuses at once";

        start = now();
        input.reset();
        output.reset();
        EXPECT_LT (now() - start, 500.0);
    }

    SequencerTestClient device ("Brenvo FS-4 B");
    const auto port = device.createPort ("Brenvo FS-4 B MIDI 1", bothWays);
    const auto address = device.address (port);
    auto input = openStartedInput (device.identifier (port));
    auto output = devices.openOutput (device.identifier (port));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (output, nullptr);
    EXPECT_EQ (observer.readUse (address), 1);
    EXPECT_EQ (observer.writeUse (address), 1);

    input.reset();
    output.reset();
    EXPECT_EQ (observer.readUse (address), 0);
    EXPECT_EQ (observer.writeUse (address), 0);
    EXPECT_EQ (observer.portsOfClient (programName).size(), 0u);
}

TEST_F (AlsaSequencerTest, StopWaitsForTheReceiverAndTheLastCloseEndsTheThread)
{
    ProcessResources::startRuntimeThreads();
    const auto threadsBefore = ProcessResources::threadIds();

    SequencerTestClient device ("Brenvo FS-4"), marker ("Marker");
    const auto port = device.createPort ("Brenvo FS-4 MIDI 1", bothWays);
    const auto markerPort = marker.createPort ("Marker MIDI 1", bothWays);
    const auto id = device.identifier (port);
    auto input = openStartedInput (id);
    auto markerInput = openStartedInput (marker.identifier (markerPort));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (markerInput, nullptr);
    EXPECT_EQ (ProcessResources::threadsStartedSince (threadsBefore).size(), 1u) << "one input thread";

    // Stopped while its receiver is busy: stop returns only once the call has.
    std::future<void> stopped;
    // A held message is let go whatever happens: closing the inputs waits for it.
    const juce::ScopeGuard letGoAtTheEnd { [this] { recorder.letGo(); } };
    const auto first = sysEx (20, 1);
    recorder.holdTheNextMessage();
    ASSERT_TRUE (device.sendSysEx (port, first));
    ASSERT_TRUE (recorder.waitUntilHolding());

    stopped = std::async (std::launch::async, [&] { input->stop(); });
    EXPECT_EQ (stopped.wait_for (300ms), std::future_status::timeout);
    recorder.letGo();
    EXPECT_EQ (stopped.wait_for (10s), std::future_status::ready);

    // Nothing passes while it is stopped; the marker, sent after, shows that it was all read.
    ASSERT_TRUE (device.sendSysEx (port, sysEx (20, 2)));
    ASSERT_TRUE (marker.sendSysEx (markerPort, sysEx (20, 3)));
    ASSERT_TRUE (recorder.waitFor (marker.identifier (markerPort), 1));
    EXPECT_EQ (recorder.from (id), std::vector<Bytes> { first });

    // Stopped and started again, it starts afresh: a message begun before is not finished after.
    // The clock, which passes at once, shows that the beginning was joined.
    input->start();
    ASSERT_TRUE (device.sendSysEx (port, { 0xf0, 0x01, 0x02 }));
    ASSERT_GE (device.sendEvent (port, clockEvent()), 0);
    ASSERT_TRUE (recorder.waitFor (id, 2));
    input->stop();
    input->start();

    const auto last = sysEx (20, 4);
    ASSERT_TRUE (device.sendSysEx (port, { 0x03, 0xf7 }));
    ASSERT_TRUE (device.sendSysEx (port, last));
    ASSERT_TRUE (recorder.waitFor (id, 3));
    EXPECT_EQ (recorder.from (id), (std::vector<Bytes> { first, { 0xf8 }, last }));

    markerInput.reset();
    const auto start = now();
    input.reset();
    EXPECT_LT (now() - start, 500.0) << "well within the station's 4000 ms";

    const auto giveUpAt = now() + 5000;

    while (! ProcessResources::threadsStartedSince (threadsBefore).empty() && now() < giveUpAt)
        std::this_thread::sleep_for (1ms);

    EXPECT_TRUE (ProcessResources::threadsStartedSince (threadsBefore).empty()) << "the input thread ends with the last input";
}

TEST_F (AlsaSequencerTest, ADetachedInputNeverCallsItsReceiverAgainEvenWhenStartedAgain)
{
    SequencerTestClient device ("Brenvo FS-4"), marker ("Marker");
    const auto port = device.createPort ("Brenvo FS-4 MIDI 1", bothWays);
    const auto markerPort = marker.createPort ("Marker MIDI 1", bothWays);
    const auto id = device.identifier (port);
    auto input = openStartedInput (id);
    auto markerInput = openStartedInput (marker.identifier (markerPort));
    ASSERT_NE (input, nullptr);
    ASSERT_NE (markerInput, nullptr);

    // Detached while its receiver is busy: detaching returns only once the call has.
    const juce::ScopeGuard letGoAtTheEnd { [this] { recorder.letGo(); } };
    const auto first = sysEx (20, 1);
    recorder.holdTheNextMessage();
    ASSERT_TRUE (device.sendSysEx (port, first));
    ASSERT_TRUE (recorder.waitUntilHolding());

    auto detached = std::async (std::launch::async, [&] { input->detachReceiver(); });
    EXPECT_EQ (detached.wait_for (300ms), std::future_status::timeout);
    recorder.letGo();
    EXPECT_EQ (detached.wait_for (10s), std::future_status::ready);

    // Started again, as a station's thread that was stuck could still do: nothing passes. The
    // marker, sent after, shows that it was all read.
    input->start();
    ASSERT_TRUE (device.sendSysEx (port, sysEx (20, 2)));
    ASSERT_TRUE (marker.sendSysEx (markerPort, sysEx (20, 3)));
    ASSERT_TRUE (recorder.waitFor (marker.identifier (markerPort), 1));
    EXPECT_EQ (recorder.from (id), std::vector<Bytes> { first });
}

TEST_F (AlsaSequencerTest, OpensNothingThatIsNotListedAsSuch)
{
    SequencerTestClient device ("Keys");
    const auto readable = device.createPort ("Keys Out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ);
    const auto writable = device.createPort ("Synth In", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);

    EXPECT_EQ (devices.openOutput (device.identifier (readable)), nullptr);
    EXPECT_EQ (devices.openInput (device.identifier (writable), recorder), nullptr);
    EXPECT_EQ (devices.openInput ("Keys Out", recorder), nullptr);
    EXPECT_EQ (devices.openOutput (device.identifier (writable) + "0"), nullptr);
    EXPECT_EQ (device.portsOfClient (programName).size(), 0u) << "no port left behind";
}
