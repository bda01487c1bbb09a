/*
 * Keeps a set of pretend MIDI ports and hands out input and output handles that act on them. Each
 * handle shares ownership of its port with the list here and refers back to the world for the
 * event log. An incoming message goes from deliver() through the port's started inputs to their
 * receivers; an outgoing one goes from sendMessageNow() into the port's record, then to the send
 * observer, then to the device's receiver. Where both locks are needed, a port's passLock is taken
 * first and the world's lock inside it; the other way round could deadlock.
 */
#include "SimulatedMidiDevices.h"

#include "engine/Station.h"

#include <gtest/gtest.h>

// The state of one port, shared by the world and the open handles. The identifier, name, direction
// and mustNotOpen are set before addPort() lists the port and do not change afterwards, so they
// are read without a lock.
struct SimulatedMidiDevices::Port
{
    juce::String identifier, name;
    bool isInput = false;
    bool mustNotOpen = false;

    // Guarded by the world's lock.
    bool canOpen = true;
    bool plugged = true;
    int timesUnplugged = 0;   // an input opened before the last unplug hears nothing more
    bool everOpened = false;
    // A count and not a flag, since nothing refuses a second open of a port that is already open.
    int numOpen = 0;
    OutputReceiver receiver;
    std::vector<Bytes> sent;

    // Held while a message passes through the port (into the station, or into the device behind
    // an output) and while an input starts, stops or closes: a stopped or closed input is never
    // called back, and once unplugged the port passes nothing on.
    juce::CriticalSection passLock;
    std::vector<OpenInput*> startedInputs;   // guarded by passLock
};

//==============================================================================
class SimulatedMidiDevices::OpenInput final : public MidiDevices::Input
{
public:
    // Built by openInput() with the world's lock held, as reading timesUnplugged needs. The port
    // member is declared before openedAfterUnplugs, so it is already set when the count is read
    // through it.
    OpenInput (SimulatedMidiDevices& owner, std::shared_ptr<Port> portToUse, MidiDevices::Receiver& receiverToUse)
        : world (owner), port (std::move (portToUse)), receiver (receiverToUse), openedAfterUnplugs (port->timesUnplugged)
    {
    }

    ~OpenInput() override
    {
        bool wasStarted = false;

        {
            // deliver() walks raw pointers to the started inputs under this lock, so this one must
            // be off the list before its memory goes. Taking the lock also waits for a delivery in
            // progress on another thread.
            const juce::ScopedLock sl (port->passLock);
            wasStarted = removeFromStarted();
        }

        // An input whose receiver was detached is off the list already, so it may close without a
        // stop.
        EXPECT_FALSE (wasStarted) << "input " << port->identifier << " was closed without being stopped first";

        const juce::ScopedLock sl (world.lock);
        --port->numOpen;
        world.events.add ("close " + port->identifier);
    }

    juce::String getIdentifier() const override   { return port->identifier; }

    void start() override
    {
        const juce::ScopedLock sl (port->passLock);

        // A second start must not list the input twice, or its receiver would get each message
        // twice. After detachReceiver() the input is not listed again, though the start is still
        // recorded.
        if (! detached && std::find (port->startedInputs.begin(), port->startedInputs.end(), this) == port->startedInputs.end())
            port->startedInputs.push_back (this);

        world.recordEvent ("start " + port->identifier);
    }

    void stop() override
    {
        const juce::ScopedLock sl (port->passLock);
        // Stopping an input that is not started changes nothing, but is still recorded as an
        // event.
        removeFromStarted();
        world.recordEvent ("stop " + port->identifier);
    }

    void detachReceiver() override
    {
        // Waits for a callback running on another thread. As start() refuses a detached input, the
        // receiver is not called through it again and may then be destroyed.
        const juce::ScopedLock sl (port->passLock);
        removeFromStarted();
        detached = true;
    }

    /** As on the computer's own back ends, the device's going ends the connection for good. */
    bool isConnected() const override
    {
        const juce::ScopedLock sl (world.lock);
        // Opened at count 0, then unplugged (count 1) and plugged in again, the input compares 1
        // with its own 0 and stays cut off. An input opened after that stores 1 and is connected.
        return port->plugged && port->timesUnplugged == openedAfterUnplugs;
    }

    /** Called with the port's passLock held. Returns whether the input heard it. */
    bool pass (const juce::MidiMessage& message)
    {
        // Asked for each input and not just for the port: after a replug, an input opened earlier
        // must stay deaf while one opened since then hears the message.
        if (! isConnected())
            return false;

        receiver.receiveMidi (port->identifier, message);
        return true;
    }

private:
    // The caller must hold passLock. The result tells the destructor whether a stop was left out.
    bool removeFromStarted()
    {
        auto& started = port->startedInputs;
        const auto it = std::find (started.begin(), started.end(), this);

        if (it == started.end())
            return false;

        started.erase (it);
        return true;
    }

    SimulatedMidiDevices& world;
    std::shared_ptr<Port> port;
    MidiDevices::Receiver& receiver;
    const int openedAfterUnplugs;   // guarded by the world's lock, like the port's count
    bool detached = false;             // guarded by the port's passLock
};

//==============================================================================
class SimulatedMidiDevices::OpenOutput final : public MidiDevices::Output
{
public:
    OpenOutput (SimulatedMidiDevices& owner, std::shared_ptr<Port> portToUse)
        : world (owner), port (std::move (portToUse))
    {
    }

    ~OpenOutput() override
    {
        const juce::ScopedLock sl (world.lock);
        --port->numOpen;
        world.events.add ("close " + port->identifier);
    }

    /** Like a USB driver, it takes every message, even with nothing plugged in behind it. */
    bool sendMessageNow (const juce::MidiMessage& message) override
    {
        const auto* data = message.getRawData();

        OutputReceiver observer;

        {
            // Recorded before the plug is looked at, so a message to an unplugged port counts as
            // sent. The observer is copied so that it runs with no lock held and can hold up this
            // sender without blocking the rest of the world.
            const juce::ScopedLock sl (world.lock);
            port->sent.emplace_back (data, data + message.getRawDataSize());
            observer = world.sendObserver;
        }

        if (observer)
            observer (message);

        // Taken after the observer has run, so a port unplugged in the meantime is seen as
        // unplugged below. It is kept until the receiver returns, which lets setPlugged() wait for
        // the message to get through.
        const juce::ScopedLock passing (port->passLock);
        OutputReceiver receiver;

        {
            // Covers only the check and the copy: the receiver runs outside the world's lock, so a
            // slow one does not hold up other ports.
            const juce::ScopedLock sl (world.lock);

            if (port->plugged)
                receiver = port->receiver;
        }

        if (receiver)
            receiver (message);

        return true;
    }

private:
    SimulatedMidiDevices& world;
    std::shared_ptr<Port> port;
};

//==============================================================================
SimulatedMidiDevices::~SimulatedMidiDevices()
{
    const juce::ScopedLock sl (lock);

    for (auto& port : ports)
        EXPECT_EQ (port->numOpen, 0) << "port " << port->identifier
                                     << " is still open: the station must go before the devices it uses";
}

juce::String SimulatedMidiDevices::addPort (bool isInput, const juce::String& name, OutputReceiver receiver,
                                            bool canOpen, bool mustNotOpen, const juce::String& identifier,
                                            bool plugged)
{
    // Filled in before it is listed, so no other thread can find it half made.
    auto port = std::make_shared<Port>();
    port->plugged = plugged;
    port->isInput = isInput;
    port->name = name;
    port->receiver = std::move (receiver);
    port->canOpen = canOpen;
    port->mustNotOpen = mustNotOpen;

    const juce::ScopedLock sl (lock);
    // One counter serves both directions and moves on only when used: in a new world, an input, an
    // output with a chosen identifier and another output get in-1, the chosen one and out-2. A
    // chosen identifier must differ from those in use, since findPort() stops at the first match.
    port->identifier = identifier.isNotEmpty() ? identifier
                                               : (isInput ? "in-" : "out-") + juce::String (nextPortNumber++);
    ports.push_back (port);
    return port->identifier;
}

juce::String SimulatedMidiDevices::addInput (const juce::String& name)
{
    return addPort (true, name, {}, true, false);
}

juce::String SimulatedMidiDevices::addOutput (const juce::String& name, OutputReceiver receiver)
{
    return addPort (false, name, std::move (receiver), true, false);
}

juce::String SimulatedMidiDevices::addSilentOutput (const juce::String& name, const juce::String& identifier)
{
    return addPort (false, name, {}, true, false, identifier);
}

SimulatedMidiDevices::PortPair SimulatedMidiDevices::addSilentSynth (const juce::String& name, bool plugged)
{
    // The output is added first, so in a new world the pair is out-1 and in-2.
    const auto output = addPort (false, name, {}, true, false, {}, plugged);
    return { addPort (true, name, {}, true, false, {}, plugged), output };
}

juce::String SimulatedMidiDevices::addWavetableSynth (const juce::String& name)
{
    // The port stays openable, so that openOutput() reaches its mustNotOpen check and fails the
    // test instead of just returning null.
    return addPort (false, name, {}, true, true);
}

juce::String SimulatedMidiDevices::addUnopenableInput (const juce::String& name)
{
    return addPort (true, name, {}, false, false);
}

juce::String SimulatedMidiDevices::addUnopenableOutput (const juce::String& name)
{
    return addPort (false, name, {}, false, false);
}

void SimulatedMidiDevices::setOpenable (const juce::String& identifier, bool openable)
{
    auto port = findKnownPort (identifier);

    if (port == nullptr)
        return;

    const juce::ScopedLock sl (lock);
    // Read only when a port is being opened, so handles that are open already keep working.
    port->canOpen = openable;
}

void SimulatedMidiDevices::setPlugged (const juce::String& identifier, bool plugged)
{
    auto port = findKnownPort (identifier);

    if (port == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);

        // Only a change from plugged to unplugged counts: unplugging twice in a row adds one, and
        // plugging in a port that is already plugged in cuts nobody off.
        if (port->plugged && ! plugged)
            ++port->timesUnplugged;

        // The flag must change before passLock is awaited, so that a message which gets passLock
        // later finds the port unplugged. The world's lock is let go first, because deliver()
        // takes it while holding passLock.
        port->plugged = plugged;
    }

    // Waits for a message that is passing through the port right now.
    const juce::ScopedLock passing (port->passLock);
}

bool SimulatedMidiDevices::deliver (const juce::String& inputIdentifier, const juce::MidiMessage& message)
{
    // An unknown identifier gives false here without failing the test, unlike the calls that go
    // through findKnownPort().
    auto port = findPort (inputIdentifier);

    if (port == nullptr || ! port->isInput)
        return false;

    const juce::ScopedLock passing (port->passLock);

    {
        // Must come after passLock is taken, so that an unplug which finished while this call was
        // waiting is noticed.
        const juce::ScopedLock sl (lock);

        if (! port->plugged)
            return false;
    }

    bool heard = false;

    // pass() stands before the || so that it runs for every started input; the other way round,
    // the rest would be skipped once one had heard. Answers of true and then false still give
    // true.
    for (auto* input : port->startedInputs)
        heard = input->pass (message) || heard;

    return heard;
}

//==============================================================================
bool SimulatedMidiDevices::wasEverOpened (const juce::String& identifier) const
{
    auto port = findKnownPort (identifier);

    const juce::ScopedLock sl (lock);
    return port != nullptr && port->everOpened;
}

bool SimulatedMidiDevices::isOpen (const juce::String& identifier) const
{
    auto port = findKnownPort (identifier);

    const juce::ScopedLock sl (lock);
    return port != nullptr && port->numOpen > 0;
}

juce::StringArray SimulatedMidiDevices::getOpenPorts() const
{
    const juce::ScopedLock sl (lock);
    juce::StringArray open;

    // Two rounds over the list put the inputs first: with out-1, in-2 and out-3 open, the result
    // is in-2, out-1, out-3.
    for (auto inputs : { true, false })
        for (auto& port : ports)
            if (port->isInput == inputs && port->numOpen > 0)
                open.add (port->identifier);

    return open;
}

std::vector<SimulatedMidiDevices::Bytes> SimulatedMidiDevices::getMessagesSentTo (const juce::String& outputIdentifier) const
{
    auto port = findKnownPort (outputIdentifier);

    if (port == nullptr)
        return {};

    const juce::ScopedLock sl (lock);
    return port->sent;
}

juce::StringArray SimulatedMidiDevices::getPortEvents() const
{
    const juce::ScopedLock sl (lock);
    return events;
}

void SimulatedMidiDevices::setSendObserver (OutputReceiver observer)
{
    const juce::ScopedLock sl (lock);
    sendObserver = std::move (observer);
}

void SimulatedMidiDevices::setOpenObserver (std::function<void (const juce::String&)> observer)
{
    const juce::ScopedLock sl (lock);
    openObserver = std::move (observer);
}

void SimulatedMidiDevices::notifyOpen (const juce::String& identifier)
{
    // Copied and then called with no lock held, so the observer may sleep, or call setPlugged() or
    // setOpenable() and so change the outcome of the open that follows.
    std::function<void (const juce::String&)> observer;

    {
        const juce::ScopedLock sl (lock);
        observer = openObserver;
    }

    if (observer)
        observer (identifier);
}

void SimulatedMidiDevices::forgetHistory()
{
    const juce::ScopedLock sl (lock);
    events.clear();

    // Swapping with a new vector gives the memory back, which clear() need not do. The everOpened
    // flags, the open counts and the number of input listings are kept.
    for (auto& port : ports)
        std::vector<Bytes>().swap (port->sent);
}

//==============================================================================
juce::Array<juce::MidiDeviceInfo> SimulatedMidiDevices::getAvailableInputs()
{
    // The list is taken before the count goes up, so a test that sees the new count knows that a
    // port added from then on is not in that list.
    auto inputs = listPorts (true);

    const juce::ScopedLock sl (lock);
    ++inputListings;
    return inputs;
}

int SimulatedMidiDevices::getInputListings() const
{
    const juce::ScopedLock sl (lock);
    return inputListings;
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidiDevices::getAvailableOutputs()
{
    return listPorts (false);
}

std::unique_ptr<MidiDevices::Input> SimulatedMidiDevices::openInput (const juce::String& identifier, Receiver& receiver)
{
    // Comes before the lookup, so that even a port the observer adds or unplugs is judged as it
    // then stands.
    notifyOpen (identifier);
    auto port = findPort (identifier);

    // One hold of the lock covers the checks, the count and the handle's reading of
    // timesUnplugged. An unplug therefore falls either before the open, which then fails, or after
    // it, which cuts the new input off.
    const juce::ScopedLock sl (lock);

    if (port == nullptr || ! port->isInput || ! port->plugged || ! port->canOpen)
        return nullptr;

    port->everOpened = true;
    ++port->numOpen;
    events.add ("open " + identifier);
    return std::make_unique<OpenInput> (*this, port, receiver);
}

std::unique_ptr<MidiDevices::Output> SimulatedMidiDevices::openOutput (const juce::String& identifier)
{
    notifyOpen (identifier);
    auto port = findPort (identifier);

    const juce::ScopedLock sl (lock);

    if (port == nullptr || port->isInput || ! port->plugged || ! port->canOpen)
        return nullptr;

    // This marks the test as failed but does not return, so the output is still opened and
    // counted.
    EXPECT_FALSE (port->mustNotOpen) << "output '" << port->name << "' must never be opened";

    port->everOpened = true;
    ++port->numOpen;
    events.add ("open " + identifier);
    return std::make_unique<OpenOutput> (*this, port);
}

//==============================================================================
std::shared_ptr<SimulatedMidiDevices::Port> SimulatedMidiDevices::findPort (const juce::String& identifier) const
{
    const juce::ScopedLock sl (lock);

    for (auto& port : ports)
        if (port->identifier == identifier)
            return port;

    return nullptr;
}

std::shared_ptr<SimulatedMidiDevices::Port> SimulatedMidiDevices::findKnownPort (const juce::String& identifier) const
{
    auto port = findPort (identifier);
    // The expectation does not end the test, so null is still returned and callers must check for
    // it.
    EXPECT_NE (port, nullptr) << "there is no port " << identifier;
    return port;
}

juce::Array<juce::MidiDeviceInfo> SimulatedMidiDevices::listPorts (bool inputs) const
{
    const juce::ScopedLock sl (lock);
    juce::Array<juce::MidiDeviceInfo> list;

    // Ports that cannot be opened are listed like the others; the station learns of it only when
    // it tries to open one.
    for (auto& port : ports)
        if (port->isInput == inputs && port->plugged)
            list.add ({ port->name, port->identifier });

    return list;
}

void SimulatedMidiDevices::recordEvent (const juce::String& event)
{
    // start() and stop() call this inside passLock, so the events of one port follow the order in
    // which its inputs were listed and unlisted.
    const juce::ScopedLock sl (lock);
    events.add (event);
}
