/*
 * Stands in for the WinMM MIDI functions inside the process, so that a back end can run against
 * simulated devices. The function table leads to the one live driver object, which keeps its
 * devices, handles, headers and sent bytes under one mutex. A header goes from prepared to queued
 * to awaiting its callback, and calls that break the order are refused, noted as problems or both.
 * Callbacks are collected while the mutex is held and made after it is released, on the calling
 * thread or on a driver thread. A test sets the behaviour, lets bytes arrive through the receive
 * methods, and then reads what was sent and which problems were noted.
 */
#include "FakeWinMmDriver.h"
#include "HeaderFreeWatch.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <utility>

namespace
{
    // The functions of the table take no pointer to a driver, so they find it here. The
    // constructor asserts that no other driver is alive.
    FakeWinMmDriver* currentDriver = nullptr;

    // What a driver sends that the back end needs no name for.
    constexpr std::uint32_t mimOpen = 0x3c1, mimClose = 0x3c2, momOpen = 0x3c7, momClose = 0x3c8;
    constexpr WinMm::Result invalidHandle = 5;   // MMSYSERR_INVALHANDLE
    constexpr WinMm::Result notSupported = 8;    // MMSYSERR_NOTSUPPORTED

    // MIDIHDR flags
    constexpr std::uint32_t done = 1, prepared = 2, inQueue = 4;

    // The pause before a driver thread makes its callbacks, so that a call which does not wait for
    // them has usually returned by then.
    constexpr int driverThreadDelayMs = 10;
    constexpr int laterCompletionMs = 20;
    constexpr int longAfterFilledMs = 200;

    // How long a stop or a reset waits for its callbacks before it counts them as held up.
    constexpr int callbackWaitLimitMs = 500;

    // How long a call that the test blocks stays in the driver at most.
    constexpr int blockedCallLimitMs = 10000;

    // The continuous sender's pause between two callbacks.
    constexpr int continuousPauseUs = 100;

    // How many of the driver's callbacks the current thread is inside.
    thread_local int callbackDepth = 0;

    // Copies the bytes out, so the result outlives the header. The caller has to know that the
    // header still exists and that its data is at least this long.
    FakeWinMmDriver::Bytes bytesOf (const WinMm::MidiHeader& header, std::uint32_t size)
    {
        const auto* data = reinterpret_cast<const juce::uint8*> (header.lpData);
        return { data, data + size };
    }
}

// The watch on freed headers is shared by the whole process, so it is cleared here and again at
// the end. Otherwise one test's headers would count as problems of the next.
FakeWinMmDriver::FakeWinMmDriver (Stack stackToBehaveAs) : stack (stackToBehaveAs)
{
    jassert (currentDriver == nullptr);
    currentDriver = this;
    HeaderFreeWatch::clear();
}

// The order matters. Calls that stay in the driver are let out first, then the sender and the
// driver threads are joined, since they use this object. The pointer to the current driver goes
// last, because a callback still running on one of those threads may call the table.
FakeWinMmDriver::~FakeWinMmDriver()
{
    {
        // A back end's thread still staying in the driver leaves it, failing, before it goes.
        std::unique_lock<std::mutex> sl (lock);
        ending = true;
        stayChanged.notify_all();
        stayChanged.wait (sl, [this] { return callsStaying == 0; });
    }

    stopSendingContinuously();
    finishThreads();
    HeaderFreeWatch::clear();
    currentDriver = nullptr;
}

const char* FakeWinMmDriver::nameOf (Stack s)
{
    return s == Stack::classic ? "ClassicStack" : "InBoxStack";
}

// The pointer is not checked, so the table may be called only while a driver exists.
FakeWinMmDriver& FakeWinMmDriver::current()
{
    return *currentDriver;
}

const WinMm::Api& FakeWinMmDriver::api() const
{
    // Built once and shared by successive drivers. That works because its functions look up the
    // current driver at each call instead of remembering one.
    static const auto table = makeApi();
    return table;
}

// Input and output functions that behave alike share one method. Where the call names a device, a
// flag tells the direction; where it names a handle, the handle's own state does.
WinMm::Api FakeWinMmDriver::makeApi()
{
    WinMm::Api api {};

    api.midiInGetNumDevs = [] { return current().getNumDevs (true); };
    api.midiInGetDevCapsW = [] (std::uintptr_t device, WinMm::MidiInCaps* caps, std::uint32_t size) { return current().getDevCaps (true, device, caps, size); };
    api.midiInMessage = [] (WinMm::Handle device, std::uint32_t m, std::uintptr_t p1, std::uintptr_t p2) { return current().message (true, device, m, p1, p2); };
    api.midiInGetID = [] (WinMm::Handle h, std::uint32_t* device) { return current().getId (h, device); };
    api.midiInOpen = [] (WinMm::Handle* handle, std::uint32_t device, WinMm::Callback callback, std::uintptr_t instance, std::uint32_t flags)
    {
        return current().open (true, handle, device, callback, instance, flags);
    };
    api.midiInPrepareHeader = [] (WinMm::Handle h, WinMm::MidiHeader* header, std::uint32_t size) { return current().prepare (h, header, size); };
    api.midiInUnprepareHeader = [] (WinMm::Handle h, WinMm::MidiHeader* header, std::uint32_t size) { return current().unprepare (h, header, size); };
    api.midiInAddBuffer = [] (WinMm::Handle h, WinMm::MidiHeader* header, std::uint32_t size) { return current().addBuffer (h, header, size); };
    api.midiInStart = [] (WinMm::Handle h) { return current().inStart (h); };
    api.midiInStop = [] (WinMm::Handle h) { return current().inStop (h); };
    api.midiInReset = [] (WinMm::Handle h) { return current().inReset (h); };
    api.midiInClose = [] (WinMm::Handle h) { return current().close (h); };

    api.midiOutGetNumDevs = [] { return current().getNumDevs (false); };
    api.midiOutGetDevCapsW = [] (std::uintptr_t device, WinMm::MidiOutCaps* caps, std::uint32_t size)
    {
        // An output port, as MOD_MIDIPORT says, on all 16 channels: non-zero after the name.
        caps->wTechnology = 1;
        caps->wChannelMask = 0xffff;
        return current().getDevCaps (false, device, caps, size);
    };
    api.midiOutMessage = [] (WinMm::Handle device, std::uint32_t m, std::uintptr_t p1, std::uintptr_t p2) { return current().message (false, device, m, p1, p2); };
    api.midiOutGetID = [] (WinMm::Handle h, std::uint32_t* device) { return current().getId (h, device); };
    api.midiOutOpen = [] (WinMm::Handle* handle, std::uint32_t device, WinMm::Callback callback, std::uintptr_t instance, std::uint32_t flags)
    {
        return current().open (false, handle, device, callback, instance, flags);
    };
    api.midiOutPrepareHeader = [] (WinMm::Handle h, WinMm::MidiHeader* header, std::uint32_t size) { return current().prepare (h, header, size); };
    api.midiOutUnprepareHeader = [] (WinMm::Handle h, WinMm::MidiHeader* header, std::uint32_t size) { return current().unprepare (h, header, size); };
    api.midiOutLongMsg = [] (WinMm::Handle h, WinMm::MidiHeader* header, std::uint32_t size) { return current().longMsg (h, header, size); };
    api.midiOutShortMsg = [] (WinMm::Handle h, std::uint32_t m) { return current().shortMsg (h, m); };
    api.midiOutReset = [] (WinMm::Handle h) { return current().outReset (h); };
    api.midiOutClose = [] (WinMm::Handle h) { return current().close (h); };

    return api;
}

//==============================================================================
void FakeWinMmDriver::setInputs (std::vector<Device> devices)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Handles already open keep their index, so they refer to whatever now stands at that place in
    // the new list.
    inputs = std::move (devices);
}

void FakeWinMmDriver::setOutputs (std::vector<Device> devices)
{
    const std::lock_guard<std::mutex> sl (lock);
    outputs = std::move (devices);
}

// Read at the moment a long message is sent, so a message already waiting for its completion keeps
// the behaviour it was sent with.
void FakeWinMmDriver::setCompletion (Completion newCompletion)
{
    const std::lock_guard<std::mutex> sl (lock);
    completion = newCompletion;
}

// Nothing sets this back. Calls on open handles look at it, while listing, describing and opening
// devices still go by the device lists.
void FakeWinMmDriver::pullOut()
{
    const std::lock_guard<std::mutex> sl (lock);
    pulledOut = true;
}

// Takes effect on the in-box stack once the device is pulled out: a send then stays in the driver
// for a time before it fails. Output headers can still be prepared in that state, or the back end
// would never get as far as the send.
void FakeWinMmDriver::blockSendsToRemovedDevices()
{
    const std::lock_guard<std::mutex> sl (lock);
    sendsToRemovedBlock = true;
}

void FakeWinMmDriver::letOnlyClosesThroughAfterRemoval()
{
    const std::lock_guard<std::mutex> sl (lock);
    onlyClosesAfterRemoval = true;
}

void FakeWinMmDriver::makeNextOpenSlow()
{
    const std::lock_guard<std::mutex> sl (lock);
    nextOpenSlow = true;
}

// With 1, one open goes through, and after it further opens and closes on the in-box stack stay in
// the driver until the driver is destroyed. An open counts when it yields a handle, so one refused
// for a bad index uses nothing up.
void FakeWinMmDriver::stallOpensAndCloses (int opensLetThrough)
{
    const std::lock_guard<std::mutex> sl (lock);
    stalled = true;
    opensBeforeStall = opensLetThrough;
}

int FakeWinMmDriver::getCallsStaying() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return callsStaying;
}

// Called with the lock held. The wait releases it, so other threads can go on using the driver
// meanwhile. A negative time means until the driver ends. A result of false says that it is
// ending, and the caller then fails its call at once.
bool FakeWinMmDriver::stay (std::unique_lock<std::mutex>& sl, int milliseconds)
{
    ++callsStaying;
    stayChanged.notify_all();

    if (milliseconds < 0)
        stayChanged.wait (sl, [this] { return ending; });
    else
        stayChanged.wait_for (sl, std::chrono::milliseconds (milliseconds), [this] { return ending; });

    // Counted down after the wait in either case and announced, because the destructor waits for
    // this count to reach zero.
    --callsStaying;
    stayChanged.notify_all();
    return ! ending;
}

// A removed device refuses to prepare and unprepare headers, with one exception: outputs of the
// in-box stack when sends are to block, so that the send itself is reached.
bool FakeWinMmDriver::refusesHeadersAsRemoved (const HandleState& device) const
{
    return pulledOut && ! (stack == Stack::inBox && sendsToRemovedBlock && ! device.isInput);
}

bool FakeWinMmDriver::stayBeforeOpen()
{
    std::unique_lock<std::mutex> sl (lock);

    if (stack != Stack::inBox)
        return true;

    // The stall is looked at before the slow open, so a stalled open leaves the slow one pending.
    if (stalled && opensBeforeStall == 0)
        return stay (sl, -1);

    // The exchange uses the flag up, so one open is slow and those after it are not. When the flag
    // was not set, stay() is not called at all.
    return ! std::exchange (nextOpenSlow, false) || stay (sl, firstOpenMs);
}

// Closes pass as long as opens are still being let through, and they do not use up that count.
bool FakeWinMmDriver::stayBeforeClose()
{
    std::unique_lock<std::mutex> sl (lock);
    return stack != Stack::inBox || ! stalled || opensBeforeStall > 0 || stay (sl, -1);
}

// After a block that runs its full time this returns true. The send then goes on and fails at its
// own check for a removed device.
bool FakeWinMmDriver::stayBeforeSend()
{
    std::unique_lock<std::mutex> sl (lock);
    return stack != Stack::inBox || ! (pulledOut && sendsToRemovedBlock) || stay (sl, removedSendBlockMs);
}

// The reset then reports success and leaves the queue as it is. Those headers still count as held,
// so a close after it returns stillPlaying.
void FakeWinMmDriver::keepBuffersOnReset()
{
    const std::lock_guard<std::mutex> sl (lock);
    resetKeepsBuffers = true;
}

// The time runs for each handle from its own first attempt to close, not from this call.
void FakeWinMmDriver::refuseClosesFor (int milliseconds)
{
    const std::lock_guard<std::mutex> sl (lock);
    closeRefusalMs = milliseconds;
}

// Makes an index go stale between listing and opening. With inputs A and B, a back end that picked
// index 1 for B opens A once C has been put in front. One insertion per direction can be pending,
// and a later one replaces it.
void FakeWinMmDriver::insertBeforeNextOpen (bool isInput, Device device)
{
    const std::lock_guard<std::mutex> sl (lock);
    insertions.insert_or_assign (isInput, std::move (device));
}

// Used up by an open refused because the list is still being built, so the device appears between
// that attempt and the next.
void FakeWinMmDriver::insertAtTheNextRefusedOpen (bool isInput, Device device)
{
    const std::lock_guard<std::mutex> sl (lock);
    insertionsWhileBuilt.insert_or_assign (isInput, std::move (device));
}

// Needs the lock. The insertion is erased once done, so it happens a single time.
void FakeWinMmDriver::insertFirst (bool isInput, std::map<bool, Device>& pending)
{
    const auto insertion = pending.find (isInput);

    if (insertion == pending.end())
        return;

    auto& devices = isInput ? inputs : outputs;
    devices.insert (devices.begin(), insertion->second);
    pending.erase (insertion);

    // Open handles stay with the device they were opened on, so their indices move along with the
    // list: a handle on index 0 reports 1 from now on.
    for (auto& [h, state] : handles)
        if (state.isInput == isInput)
            ++state.deviceIndex;
}

void FakeWinMmDriver::blockNextAddBuffer()
{
    const std::lock_guard<std::mutex> sl (lock);
    blockNext = true;
}

bool FakeWinMmDriver::waitUntilCallBlocked (int timeoutMs) const
{
    std::unique_lock<std::mutex> sl (lock);
    return blockedCallChanged.wait_for (sl, std::chrono::milliseconds (timeoutMs), [this] { return blocked; });
}

// Does nothing but return when no call is blocked.
void FakeWinMmDriver::releaseBlockedCall()
{
    std::unique_lock<std::mutex> sl (lock);
    blocked = false;
    blockedCallChanged.notify_all();
    // Waits until the call has finished its work on the queue, so that what the test does next
    // cannot overlap with it.
    blockedCallChanged.wait (sl, [this] { return ! blockedCallInside; });
}

// Only stored here. getProblems() compares it with what happened to each handle.
void FakeWinMmDriver::expectClosing (Closing forInputs, Closing forOutputs)
{
    const std::lock_guard<std::mutex> sl (lock);
    inputClosing = forInputs;
    outputClosing = forOutputs;
}

void FakeWinMmDriver::handBackSysExInPiecesOf (int bytes)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Zero means no pieces, so buffers go back when full or at the end of a SysEx. The classic
    // stack ignores the request.
    sysExPieceSize = stack == Stack::inBox ? bytes : 0;
}

void FakeWinMmDriver::refuseLongMessagesOverTheLimit()
{
    const std::lock_guard<std::mutex> sl (lock);
    longMessagesLimited = true;
}

// The messages become one run of bytes without borders. They move into a buffer when the back end
// adds one to a started input, not before.
void FakeWinMmDriver::fillEachBufferAsItIsAdded (const std::vector<Bytes>& messages)
{
    const std::lock_guard<std::mutex> sl (lock);

    for (const auto& message : messages)
        waiting.insert (waiting.end(), message.begin(), message.end());
}

bool FakeWinMmDriver::waitUntilNothingWaits (int timeoutMs) const
{
    // Looks once per millisecond and once even with a timeout of 0. The lock is let go between
    // looks, or the back end could add no buffer.
    for (int waited = 0; waited <= timeoutMs; ++waited)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            if (waiting.empty())
                return true;
        }

        juce::Thread::sleep (1);
    }

    return false;
}

void FakeWinMmDriver::startSendingContinuously (std::uint32_t shortMessage)
{
    const std::lock_guard<std::mutex> sl (lock);
    auto* device = openInput ({});

    if (device == nullptr || sendingContinuously)
    {
        problems.add ("no open input to send to continuously");
        return;
    }

    // Set before the thread starts, as its loop would otherwise end at the first check. The
    // pointer to the started flag stays good because a closed handle is marked and not erased.
    sendingContinuously = true;
    continuousCallbacks = 0;

    // What the thread reads while it runs is fixed now, or atomic: it takes the driver's lock
    // only to fill a queued buffer, never while it calls back.
    continuousSender = std::thread ([this, shortMessage, started = &device->started,
                                     callback = Callback { device->callback, device->handle, device->instance, WinMm::mimData, shortMessage }]
    {
        int made = 0;

        while (sendingContinuously.load (std::memory_order_relaxed))
        {
            if (started->load (std::memory_order_relaxed))
            {
                ++callbackDepth;
                // Made directly and not through call(), which would take the driver's lock and
                // look the short message up as the address of a header.
                callback.function (callback.handle, callback.message, callback.instance, callback.param1, 0);
                --callbackDepth;
                ++made;

                if (const auto sysExCallback = fillWithContinuousSysEx (callback.handle); sysExCallback.function != nullptr)
                {
                    call (sysExCallback);
                    ++made;
                }
            }

            std::this_thread::sleep_for (std::chrono::microseconds (continuousPauseUs));
        }

        // The count is kept in a local variable and published once at the end. It is read after
        // the thread has been joined.
        continuousCallbacks = made;
    });
}

// Returns a callback without a function when the input is closed or stopped, has no buffer queued,
// or offers none that can take the whole message.
FakeWinMmDriver::Callback FakeWinMmDriver::fillWithContinuousSysEx (WinMm::Handle handle)
{
    const std::lock_guard<std::mutex> sl (lock);
    const auto it = handles.find (handle);

    if (it == handles.end() || it->second.closed || ! it->second.started || it->second.queue.empty())
        return {};

    auto& device = it->second;
    // Taken after the driver's lock, here and wherever both are held, so that two threads cannot
    // wait for each other. It is held from the check for a freed header through the write into it,
    // and it is recursive because handBack() takes it again.
    const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());
    auto* header = device.queue.front();
    device.queue.pop_front();

    if (! alive (header) || header->dwBufferLength < continuousSysEx.size())
        return {};

    std::memcpy (header->lpData, continuousSysEx.data(), continuousSysEx.size());
    header->dwBytesRecorded = (std::uint32_t) continuousSysEx.size();
    return handBack (device, header, WinMm::mimLongData);
}

// Returns how many callbacks the thread made, short messages and SysEx together. A second call,
// like the one from the destructor, finds nothing to join and returns 0.
int FakeWinMmDriver::stopSendingContinuously()
{
    if (! continuousSender.joinable())
        return 0;

    sendingContinuously = false;
    continuousSender.join();
    return continuousCallbacks;
}

void FakeWinMmDriver::setDeviceListener (std::function<void (const juce::String&, const Bytes&)> listener)
{
    const std::lock_guard<std::mutex> sl (lock);
    deviceListener = std::move (listener);
}

//==============================================================================
void FakeWinMmDriver::entered (const char* call)
{
    // The depth belongs to the thread, so calls from other threads during a callback are not
    // counted against it. The problem is noted and the call goes on. This takes the lock itself,
    // so it has to run before the calling method does.
    if (callbackDepth > 0)
    {
        const std::lock_guard<std::mutex> sl (lock);
        problems.add (juce::String (call) + " called inside a driver callback");
    }
}

// The full count is reported at once, even while the in-box stack still refuses to open anything.
// A later listing does not restart the build time, because try_emplace keeps the first entry.
std::uint32_t FakeWinMmDriver::getNumDevs (bool isInput)
{
    entered (isInput ? "midiInGetNumDevs" : "midiOutGetNumDevs");
    const std::lock_guard<std::mutex> sl (lock);

    // The first listing starts building the process's list.
    listingStarted.try_emplace (isInput, juce::Time::getMillisecondCounter());
    return (std::uint32_t) (isInput ? inputs : outputs).size();
}

// On the in-box stack, a direction that was never listed does not count as built, however long the
// driver has existed.
bool FakeWinMmDriver::listBuilt (bool isInput) const
{
    if (stack == Stack::classic)
        return true;

    const auto started = listingStarted.find (isInput);
    // The difference is unsigned, so it stays right when the millisecond counter wraps round.
    return started != listingStarted.end()
            && juce::Time::getMillisecondCounter() - started->second >= (juce::uint32) listBuildMs;
}

// Each wrong size is noted as a problem, but the call fails only on the in-box stack and only when
// the size is too small. Needs the lock.
WinMm::Result FakeWinMmDriver::checkHeaderSize (std::uint32_t size, const char* call)
{
    if (size == sizeof (WinMm::MidiHeader))
        return WinMm::noError;

    problems.add (juce::String (call) + " with a header size of " + juce::String (size));
    return stack == Stack::inBox && size < sizeof (WinMm::MidiHeader) ? invalParam : WinMm::noError;
}

//==============================================================================
template <typename Caps>
WinMm::Result FakeWinMmDriver::getDevCaps (bool isInput, std::uintptr_t device, Caps* caps, std::uint32_t size)
{
    entered (isInput ? "midiInGetDevCapsW" : "midiOutGetDevCapsW");
    const std::lock_guard<std::mutex> sl (lock);
    const auto& devices = isInput ? inputs : outputs;

    if (size != sizeof (Caps))
    {
        problems.add (juce::String (isInput ? "midiInGetDevCapsW" : "midiOutGetDevCapsW") + " with a size of " + juce::String (size));
        return invalParam;
    }

    if (device >= devices.size())
        return WinMm::badDeviceId;

    // Such a device still counts in the listing and keeps its index. Only its description fails,
    // so a back end has to skip it without shifting the ones after it.
    if (! devices[device].describable)
        return noDriver;

    auto* name = caps->szPname;

    // Raw units serve for names that a string could not express, such as one without a terminating
    // zero.
    if (const auto& units = devices[device].nameUnits; ! units.empty())
    {
        // Whatever the field held before stays after the zero.
        std::fill (name, name + WinMm::nameLength, u'?');
        const auto count = std::min ((int) units.size(), WinMm::nameLength);
        std::copy_n (units.begin(), count, name);

        // A name that fills the whole field gets no zero, so a reader must stop at the length of
        // the field.
        if (count < WinMm::nameLength)
            name[count] = 0;

        return WinMm::noError;
    }

    const auto utf16 = devices[device].name.toUTF16();
    const auto units = std::min ((int) utf16.length(), WinMm::nameLength - 1);
    std::fill (name, name + WinMm::nameLength, u'\0');
    std::memcpy (name, utf16.getAddress(), (size_t) units * sizeof (char16_t));
    return WinMm::noError;
}

// The device arrives as an index cast to a handle, as WinMM allows, and not as an opened handle. A
// caller asks for the size first and then for the path itself.
WinMm::Result FakeWinMmDriver::message (bool isInput, WinMm::Handle device, std::uint32_t query, std::uintptr_t param1, std::uintptr_t param2)
{
    entered (isInput ? "midiInMessage" : "midiOutMessage");
    const std::lock_guard<std::mutex> sl (lock);
    const auto& devices = isInput ? inputs : outputs;
    const auto index = reinterpret_cast<std::uintptr_t> (device);

    if (index >= devices.size())
        return WinMm::badDeviceId;

    const auto& path = devices[index].interfacePath;

    if (path.isEmpty())
        return notSupported;

    const auto utf16 = path.toUTF16();
    // In bytes and with the terminating zero: a path of 10 letters needs 22.
    const auto bytes = (utf16.length() + 1) * sizeof (char16_t);

    if (query == WinMm::queryDeviceInterfaceSize)
    {
        *reinterpret_cast<std::uint32_t*> (param1) = (std::uint32_t) bytes;
        return WinMm::noError;
    }

    // A buffer smaller than the path is refused and left untouched.
    if (query == WinMm::queryDeviceInterface && param2 >= bytes)
    {
        std::memcpy (reinterpret_cast<void*> (param1), utf16.getAddress(), bytes);
        return WinMm::noError;
    }

    return notSupported;
}

// Reports where the device stands in the list now, which can differ from the index it was opened
// with once another has been put in front.
WinMm::Result FakeWinMmDriver::getId (WinMm::Handle handle, std::uint32_t* device)
{
    entered ("midiInGetID/midiOutGetID");
    const std::lock_guard<std::mutex> sl (lock);
    auto* state = usable (handle, "midiInGetID/midiOutGetID");

    if (state == nullptr)
        return invalidHandle;

    if (pulledOut)
        return noDriver;

    *device = state->deviceIndex;
    return WinMm::noError;
}

// Any delay comes first, without the lock, so a list can change before the index is used. The
// handle reaches the caller's variable only after the open callback has run, so the callback has
// to use the handle it is given.
WinMm::Result FakeWinMmDriver::open (bool isInput, WinMm::Handle* handle, std::uint32_t device, WinMm::Callback callback,
                                     std::uintptr_t instance, std::uint32_t flags)
{
    entered (isInput ? "midiInOpen" : "midiOutOpen");
    WinMm::Handle opened = nullptr;

    if (! stayBeforeOpen())
        return noDriver;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto& devices = isInput ? inputs : outputs;

        // Even a valid index is refused while the list is being built, so a back end has to try
        // again later.
        if (! listBuilt (isInput))
        {
            insertFirst (isInput, insertionsWhileBuilt);
            return WinMm::badDeviceId;
        }

        insertFirst (isInput, insertions);

        if (device >= devices.size())
            return WinMm::badDeviceId;

        // The classic stack gives a device to one program at a time. On the in-box stack the same
        // device opens all the same.
        if (stack == Stack::classic && devices[device].heldByAnotherProgram)
            return allocated;

        if (flags != WinMm::callbackFunction || callback == nullptr)
            problems.add ("opened without a callback function");

        if (stalled && opensBeforeStall > 0)
            --opensBeforeStall;

        // Handles are taken from a counter and not used twice, so a late call on a closed one can
        // be told from a call on its successor.
        opened = reinterpret_cast<WinMm::Handle> (++lastHandle);
        auto& state = handles[opened];
        state.handle = opened;
        state.isInput = isInput;
        state.deviceIndex = device;
        state.callback = callback;
        state.instance = instance;
        // The index as it was when opened. Later insertions do not change this record.
        openedDevices.push_back (device);

        if (! isInput)
            openedOutputs.add (devices[device].name);
    }

    // As Wine's drivers do, the open callback comes before the call returns.
    call ({ callback, opened, instance, isInput ? mimOpen : momOpen, 0 });
    *handle = opened;
    return WinMm::noError;
}

// Checks a handle for nearly every call that takes one and notes the misuse it finds under the
// name of the call. The state it returns may be used only while the caller holds the lock.
FakeWinMmDriver::HandleState* FakeWinMmDriver::usable (WinMm::Handle handle, const char* call)
{
    const auto it = handles.find (handle);

    if (it == handles.end())
    {
        problems.add (juce::String (call) + " on a handle never opened");
        return nullptr;
    }

    if (it->second.closed)
    {
        problems.add (juce::String (call) + " on a closed handle");
        return nullptr;
    }

    // While one thread is blocked in the driver, others may not use the same handle. The
    // comparison of threads lets the blocked call itself pass when it goes on.
    if (blockedCallInside && handle == blockedHandle && std::this_thread::get_id() != blockedThread)
    {
        problems.add (juce::String (call) + " on a handle while another thread was blocked inside the driver on it");
        return nullptr;
    }

    return &it->second;
}

WinMm::Result FakeWinMmDriver::prepare (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size)
{
    entered ("midiInPrepareHeader/midiOutPrepareHeader");
    const std::lock_guard<std::mutex> sl (lock);

    auto* device = usable (handle, "prepare");

    if (device == nullptr)
        return invalidHandle;

    if (const auto refused = checkHeaderSize (size, "prepare"); refused != WinMm::noError)
        return refused;

    if (refusesHeadersAsRemoved (*device))
        return noDriver;

    auto& state = headers[header];

    // A header still held keeps its state, so that its pending callback is not forgotten.
    if (state.held())
    {
        problems.add ("a header prepared again while the driver held it");
        return WinMm::stillPlaying;
    }

    // Starts afresh, since the same address may belong to a header prepared earlier or to a new
    // one allocated in its place.
    state = {};
    state.handle = handle;
    state.prepared = true;
    header->dwFlags |= prepared;
    HeaderFreeWatch::watch (header);
    return WinMm::noError;
}

// The first checks go by the address of the header alone. Its memory is touched only after alive()
// has said that it was not freed.
WinMm::Result FakeWinMmDriver::unprepare (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size)
{
    entered ("midiInUnprepareHeader/midiOutUnprepareHeader");
    const std::lock_guard<std::mutex> sl (lock);
    const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());

    auto* device = usable (handle, "unprepare");

    if (device == nullptr)
        return invalidHandle;

    if (const auto refused = checkHeaderSize (size, "unprepare"); refused != WinMm::noError)
        return refused;

    if (refusesHeadersAsRemoved (*device))
        return noDriver;

    const auto it = headers.find (header);

    if (it == headers.end() || ! it->second.prepared)
    {
        problems.add ("unprepare of a header never prepared");
        return unprepared;
    }

    if (it->second.held())
    {
        problems.add ("a header unprepared while the driver held it");
        return WinMm::stillPlaying;
    }

    if (! alive (header))
        return invalParam;

    it->second.prepared = false;
    it->second.everUnprepared = true;
    header->dwFlags &= ~prepared;
    HeaderFreeWatch::unwatch (header);
    return WinMm::noError;
}

// Works in two steps: queueBuffer() changes the queue under the lock and collects the callbacks,
// which are made here after the lock is released.
WinMm::Result FakeWinMmDriver::addBuffer (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size)
{
    entered ("midiInAddBuffer");
    std::vector<Callback> due;
    const auto result = queueBuffer (handle, header, size, due);

    // Data waiting in the driver goes into the buffer at once, and it comes back on the
    // driver's thread before this call returns.
    callOnDriverThread (std::move (due), "midiInAddBuffer", true);
    return result;
}

WinMm::Result FakeWinMmDriver::queueBuffer (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size,
                                            std::vector<Callback>& due)
{
    std::unique_lock<std::mutex> sl (lock);

    // Ends the blocked state on whichever path the function returns. It is declared after the
    // lock, so it is destroyed first and its changes are still made under the lock.
    struct LeavingBlockedCall
    {
        FakeWinMmDriver& driver;
        bool wasBlocked;

        ~LeavingBlockedCall()
        {
            if (wasBlocked)
            {
                driver.blockedCallInside = false;
                driver.blockedCallChanged.notify_all();
            }
        }
    };

    // The request is used up here, so one call blocks and the next goes straight through.
    const LeavingBlockedCall leaving { *this, std::exchange (blockNext, false) };

    if (leaving.wasBlocked)
    {
        blocked = blockedCallInside = true;
        blockedHandle = handle;
        blockedThread = std::this_thread::get_id();
        blockedCallChanged.notify_all();

        // Bounded, so that a back end which blocks on it itself fails rather than hangs.
        if (! blockedCallChanged.wait_for (sl, std::chrono::milliseconds (blockedCallLimitMs), [this] { return ! blocked; }))
        {
            blocked = false;
            problems.add ("a blocked midiInAddBuffer was never let go");
        }
    }

    // Checked after the block, because the wait releases the lock and the state may have changed
    // meanwhile.
    auto* device = usable (handle, "midiInAddBuffer");

    if (device == nullptr)
        return invalidHandle;

    if (const auto refused = checkHeaderSize (size, "midiInAddBuffer"); refused != WinMm::noError)
        return refused;

    if (pulledOut)
        return noDriver;

    const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());

    // It may have been freed while the call was blocked.
    if (! alive (header))
        return invalParam;

    if (const auto refused = checkHandOver (header, "re-added"); refused != WinMm::noError)
        return refused;

    takeHeader (header);
    device->queue.push_back (header);
    // Stays set for good. waitForBuffer() waits for a buffer only on an input that has had one
    // before.
    device->everQueued = true;
    // Wakes a receive that waits for a buffer, so that bytes arriving just before this call are
    // not lost on the in-box stack.
    bufferQueued.notify_all();

    if (! waiting.empty() && device->started)
        due = fillWithWaiting (*device);

    return WinMm::noError;
}

bool FakeWinMmDriver::alive (const WinMm::MidiHeader* header)
{
    return ! HeaderFreeWatch::wasFreed (header);
}

// Moves waiting bytes into the queued buffers, in order, and collects a callback for each one that
// goes back. With F0 01 02 F7 waiting and buffers of 3 bytes, the first returns full with F0 01 02
// and the second returns with F7 alone. Needs the lock.
std::vector<FakeWinMmDriver::Callback> FakeWinMmDriver::fillWithWaiting (HandleState& device)
{
    std::vector<Callback> due;
    size_t position = 0;

    while (position < waiting.size() && ! device.queue.empty())
    {
        auto* header = device.queue.front();
        bool endOfSysEx = false;

        // A freed header leaves the queue without using up any bytes, so the next buffer gets
        // them.
        if (! alive (header))
        {
            device.queue.pop_front();
            continue;
        }

        // Goes on from what the buffer already holds, so a part left by an earlier call is
        // continued.
        while (position < waiting.size() && header->dwBytesRecorded < header->dwBufferLength && ! endOfSysEx)
        {
            endOfSysEx = waiting[position] == 0xf7;
            header->lpData[header->dwBytesRecorded++] = (char) waiting[position++];
        }

        // As drivers do, a buffer goes back when it is full or holds the end of a SysEx.
        if (! endOfSysEx && header->dwBytesRecorded < header->dwBufferLength)
            break;

        device.queue.pop_front();
        due.push_back (handBack (device, header, WinMm::mimLongData));
    }

    waiting.erase (waiting.begin(), waiting.begin() + (std::ptrdiff_t) position);
    return due;
}

// An unprepared header is refused without a note, whereas one the driver still holds is also noted
// as a problem, with the words given by the caller.
WinMm::Result FakeWinMmDriver::checkHandOver (WinMm::MidiHeader* header, const char* attempt)
{
    const auto it = headers.find (header);

    if (it == headers.end() || ! it->second.prepared)
        return unprepared;

    if (it->second.held())
    {
        problems.add ("a header " + juce::String (attempt) + " while the driver held it");
        return WinMm::stillPlaying;
    }

    return WinMm::noError;
}

// From here the header belongs to the driver, until call() is about to make its callback. A free
// in between counts as a problem.
void FakeWinMmDriver::takeHeader (WinMm::MidiHeader* header)
{
    headers[header].queued = true;
    header->dwFlags = (header->dwFlags & ~done) | inQueue;
    HeaderFreeWatch::setHeld (header, true);
}

WinMm::Result FakeWinMmDriver::inStart (WinMm::Handle handle)
{
    entered ("midiInStart");
    std::vector<Bytes> arriving;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "midiInStart");

        if (device == nullptr)
            return invalidHandle;

        if (pulledOut)
            return noDriver;

        device->started = true;
        // Taken out of the driver, so these messages arrive at this start and not again at the
        // next.
        arriving = std::exchange (arrivingOnStart, {});
    }

    // In before the start returns: only buffers queued before it can take them.
    if (! arriving.empty())
        receive (arriving, Handback::afterAllFilled);

    return WinMm::noError;
}

WinMm::Result FakeWinMmDriver::inStop (WinMm::Handle handle)
{
    entered ("midiInStop");
    std::vector<Callback> due;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "midiInStop");

        if (device == nullptr)
            return invalidHandle;

        if (pulledOut)
            return noDriver;

        // Cleared before the buffer goes back, so that nothing more is recorded while its callback
        // is on the way.
        device->started = false;

        // As Microsoft documents, the buffer being filled goes back, marked done with what it
        // holds so far; empty buffers stay queued.
        if (! device->queue.empty() && device->queue.front()->dwBytesRecorded > 0)
        {
            due.push_back (handBack (*device, device->queue.front(), WinMm::mimLongData));
            device->queue.pop_front();
        }
    }

    callOnDriverThread (std::move (due), "midiInStop", true);
    return WinMm::noError;
}

// Moves a header from queued to awaiting its callback, so it still counts as held. The flags are
// written only if it was not freed. The result has to go through call() once the lock is released,
// as that is what ends the hold.
FakeWinMmDriver::Callback FakeWinMmDriver::handBack (HandleState& device, WinMm::MidiHeader* header, std::uint32_t callbackMessage)
{
    auto& state = headers[header];
    state.queued = false;
    state.awaitingCallback = true;

    const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());

    if (alive (header))
        header->dwFlags = (header->dwFlags & ~inQueue) | done;

    return { device.callback, device.handle, device.instance, callbackMessage, reinterpret_cast<std::uintptr_t> (header) };
}

// Must be called without the lock. Open and close callbacks carry 0 where a header's address would
// be, so the lookup finds nothing for them.
void FakeWinMmDriver::call (const Callback& callback)
{
    {
        const std::lock_guard<std::mutex> sl (lock);
        const auto it = headers.find (reinterpret_cast<WinMm::MidiHeader*> (callback.param1));

        if (it != headers.end())
        {
            // Released before the callback is made, because the back end may unprepare the header
            // as soon as the callback starts, even from another thread.
            it->second.awaitingCallback = false;
            HeaderFreeWatch::setHeld (it->first, false);
        }
    }

    // Lets entered() notice functions that the back end calls from inside the callback.
    ++callbackDepth;
    callback.function (callback.handle, callback.message, callback.instance, callback.param1, 0);
    --callbackDepth;
}

// Makes all the callbacks in order on one new thread, which finishThreads() joins later. With
// waitForThem the call returns after the last of them, or after the limit.
void FakeWinMmDriver::callOnDriverThread (std::vector<Callback> due, const char* caller, bool waitForThem)
{
    if (due.empty())
        return;

    // Shared with the thread, which may still be running and set it after a wait that ran out has
    // let this function return.
    auto madeAll = std::make_shared<std::promise<void>>();
    auto made = madeAll->get_future();

    {
        const std::lock_guard<std::mutex> sl (lock);

        threads.emplace_back ([this, due, madeAll]
        {
            juce::Thread::sleep (driverThreadDelayMs);

            for (const auto& callback : due)
                call (callback);

            madeAll->set_value();
        });
    }

    // Waits without the lock, which the callbacks need. A back end that holds its own lock around
    // the call and takes it in the callback too is noted here instead of hanging the test.
    if (waitForThem && made.wait_for (std::chrono::milliseconds (callbackWaitLimitMs)) != std::future_status::ready)
    {
        const std::lock_guard<std::mutex> sl (lock);
        problems.add (juce::String (caller) + "'s callbacks were held up while it waited for them: its caller holds what they need");
    }
}

WinMm::Result FakeWinMmDriver::inReset (WinMm::Handle handle)
{
    entered ("midiInReset");
    std::vector<Callback> due;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "midiInReset");

        if (device == nullptr)
            return invalidHandle;

        if (pulledOut)
            return noDriver;

        device->started = false;

        // The input is stopped all the same. Only the return of the buffers is left out.
        if (resetKeepsBuffers)
            return WinMm::noError;

        for (auto* header : device->queue)
            due.push_back (handBack (*device, header, WinMm::mimLongData));

        device->queue.clear();
    }

    // Every buffer comes back on the driver's own thread, and the reset waits for that.
    callOnDriverThread (std::move (due), "midiInReset", true);
    return WinMm::noError;
}

// Depending on the completion mode, the header comes back before the call returns, some time later
// on a driver thread, or not until a reset. A refusal comes before the header is taken, so it then
// stays with the caller.
WinMm::Result FakeWinMmDriver::longMsg (WinMm::Handle handle, WinMm::MidiHeader* header, std::uint32_t size)
{
    entered ("midiOutLongMsg");
    Callback callback {};
    Bytes bytes;
    juce::String deviceName;

    if (! stayBeforeSend())
        return noDriver;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "midiOutLongMsg");

        if (device == nullptr)
            return invalidHandle;

        // Counted before the checks below, so refused sends are included.
        ++sendCalls;

        if (const auto refused = checkHeaderSize (size, "midiOutLongMsg"); refused != WinMm::noError)
            return refused;

        if (pulledOut)
            return noDriver;

        if (const auto refused = checkHandOver (header, "sent again"); refused != WinMm::noError)
            return refused;

        if (longMessagesLimited && header->dwBufferLength > (std::uint32_t) largestLongMessage)
        {
            problems.add ("a long message of " + juce::String (header->dwBufferLength) + " bytes, over the limit");
            return invalParam;
        }

        // Only the first message is turned away, and its header stays prepared, so the caller can
        // send the same one again.
        if (completion == Completion::refusedOnce && ! refusedOnce)
        {
            refusedOnce = true;
            return notReady;
        }

        takeHeader (header);

        // The header stays queued until midiOutReset hands it back. Its bytes do not appear among
        // the sent ones.
        if (completion == Completion::never)
            return WinMm::noError;

        if (completion == Completion::later)
        {
            // Called with the lock held, which the list of threads needs.
            completeLater ({ device->callback, handle, device->instance, WinMm::momDone, reinterpret_cast<std::uintptr_t> (header) }, header);
            return WinMm::noError;
        }

        bytes = bytesOf (*header, header->dwBufferLength);
        sent.push_back (bytes);
        deviceName = outputName (*device);
        callback = handBack (*device, header, WinMm::momDone);
    }

    // The device sees the bytes before the back end hears that they are done. Both run without the
    // lock, since the listener and the callback may call into the driver.
    reachedDevice (deviceName, bytes);
    call (callback);
    return WinMm::noError;
}

// Empty when the list has become shorter than the handle's index.
juce::String FakeWinMmDriver::outputName (const HandleState& device) const
{
    return device.deviceIndex < outputs.size() ? outputs[device.deviceIndex].name : juce::String();
}

// The listener is copied under the lock and called without it, so it can let an answer arrive at
// an input straight away.
void FakeWinMmDriver::reachedDevice (const juce::String& deviceName, const Bytes& bytes)
{
    std::function<void (const juce::String&, const Bytes&)> listener;
    std::vector<Bytes> others;

    {
        const std::lock_guard<std::mutex> sl (lock);
        listener = deviceListener;

        for (const auto& device : outputs)
            if (device.name == deviceName)
                others = device.otherProgramSends;
    }

    if (listener == nullptr)
        return;

    listener (deviceName, bytes);

    // What another program sends to the same device follows each message. The listener gets it,
    // but it is not recorded as sent by the back end.
    for (const auto& other : others)
        listener (deviceName, other);
}

// Starts a thread that hands the header back after a delay. The callback is put together
// beforehand, from the state at the time of the send.
void FakeWinMmDriver::completeLater (Callback callback, WinMm::MidiHeader* header)
{
    threads.emplace_back ([this, callback, header]
    {
        juce::Thread::sleep (laterCompletionMs);

        Bytes bytes;
        juce::String deviceName;

        {
            // Read only now: the bytes must still be there, untouched, while the driver sends them.
            const std::lock_guard<std::mutex> sl (lock);
            const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());

            if (alive (header))
                bytes = bytesOf (*header, header->dwBufferLength);

            // Recorded even when the header was freed, then as an empty message, so the gap shows
            // in the list of what was sent.
            sent.push_back (bytes);
            deviceName = outputName (handles[callback.handle]);
            // Called for its change of state. The callback it returns equals the one captured
            // above, which is made below once the lock is released.
            handBack (handles[callback.handle], header, WinMm::momDone);
        }

        reachedDevice (deviceName, bytes);
        call (callback);
    });
}

// Short messages use no header and give no callback, so all that comes back is the result.
WinMm::Result FakeWinMmDriver::shortMsg (WinMm::Handle handle, std::uint32_t packed)
{
    entered ("midiOutShortMsg");
    Bytes bytes;
    juce::String deviceName;

    if (! stayBeforeSend())
        return noDriver;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "midiOutShortMsg");

        if (device == nullptr)
            return invalidHandle;

        ++sendCalls;

        if (pulledOut)
            return noDriver;

        // The status byte gives the length, and the bytes are read from the lowest up: 0x643c90
        // becomes 90 3c 64, while a program change such as 0x05c3 gives just c3 05.
        const auto size = juce::MidiMessage::getMessageLengthFromFirstByte ((juce::uint8) packed);

        for (int i = 0; i < size; ++i)
            bytes.push_back ((juce::uint8) (packed >> (8 * i)));

        sent.push_back (bytes);
        deviceName = outputName (*device);
    }

    reachedDevice (deviceName, bytes);
    return WinMm::noError;
}

WinMm::Result FakeWinMmDriver::outReset (WinMm::Handle handle)
{
    entered ("midiOutReset");
    std::vector<Callback> due;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "midiOutReset");

        if (device == nullptr)
            return invalidHandle;

        if (pulledOut)
            return noDriver;

        // Headers already awaiting a callback are left out, as they would otherwise be handed back
        // twice.
        for (auto& [header, state] : headers)
            if (state.handle == handle && state.queued)
                due.push_back (handBack (*device, header, WinMm::momDone));
    }

    // The headers come back on the driver's own thread, after the call returns.
    callOnDriverThread (std::move (due), "midiOutReset", false);
    return WinMm::noError;
}

// A close can be refused because the device is gone, because its refusal time has not run out, or
// because it holds headers. Every such refusal is counted for the handle, and getProblems() judges
// it by that count.
WinMm::Result FakeWinMmDriver::close (WinMm::Handle handle)
{
    entered ("midiInClose/midiOutClose");
    Callback callback {};

    if (! stayBeforeClose())
        return noDriver;

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = usable (handle, "close");

        if (device == nullptr)
            return invalidHandle;

        const auto now = juce::Time::getMillisecondCounter();

        // The first attempt starts the clock. With a refusal time of 50 ms, an attempt at 0 ms is
        // refused, one at 30 ms is refused and noted as too early, and one at 60 ms gets past this
        // check.
        if (device->refusedCloses == 0)
            device->firstCloseAt = now;

        const auto sinceFirstTry = (int) (now - device->firstCloseAt);

        // A removed device refuses its closes too, unless the test asked the in-box stack to let
        // them through.
        const auto refusedAsRemoved = pulledOut && ! (stack == Stack::inBox && onlyClosesAfterRemoval);

        if (refusedAsRemoved || sinceFirstTry < closeRefusalMs)
        {
            if (! pulledOut && device->refusedCloses > 0)
                problems.add ("a refused close tried again after " + juce::String (sinceFirstTry)
                              + " ms, while the driver still refused it");

            ++device->refusedCloses;
            return refusedAsRemoved ? noDriver : notReady;
        }

        // As WinMM does, a device does not close while it holds a header.
        for (const auto& [header, state] : headers)
        {
            if (state.handle == handle && state.held())
            {
                ++device->refusedCloses;
                return WinMm::stillPlaying;
            }
        }

        // Marked and not erased, so that a later call on the handle is recognised and a late
        // callback can still be made for it.
        device->closed = true;
        callback = { device->callback, handle, device->instance, device->isInput ? mimClose : momClose, 0 };
    }

    call (callback);
    return WinMm::noError;
}

//==============================================================================
FakeWinMmDriver::HandleState* FakeWinMmDriver::openInput (const juce::String& name)
{
    // Needs the lock. An empty name matches whichever open input comes first among the handles.
    for (auto& [handle, device] : handles)
        if (device.isInput && ! device.closed
             && (name.isEmpty() || (device.deviceIndex < inputs.size() && inputs[device.deviceIndex].name == name)))
            return &device;

    return nullptr;
}

// May return an input with an empty queue, or none at all, so the caller checks again. The wait
// releases the lock, which is what lets the back end add a buffer.
FakeWinMmDriver::HandleState* FakeWinMmDriver::waitForBuffer (std::unique_lock<std::mutex>& sl, const juce::String& inputName, bool inSysEx)
{
    auto* device = openInput (inputName);

    if (device == nullptr || ! device->started || ! device->queue.empty())
        return device;

    // The classic stack drops what finds no buffer; the in-box stack waits a little for one,
    // unless the client never queued any.
    if (stack == Stack::classic || ! device->everQueued)
        return device;

    const auto waitMs = inSysEx ? noBufferInSysExWaitMs : noBufferWaitMs;

    bufferQueued.wait_for (sl, std::chrono::milliseconds (waitMs), [&]
    {
        // Looked up again at each wake-up, because the input may have been closed while the lock
        // was free.
        device = openInput (inputName);
        return device == nullptr || ! device->started || ! device->queue.empty();
    });

    return device;
}

// Fills the queued buffers as a driver does and makes the callbacks at once or after everything is
// filled, as the handback says. A 10-byte SysEx with buffers of 4 bytes takes three: 4, 4 and 2
// bytes, the last going back because it holds F7.
void FakeWinMmDriver::receive (const std::vector<Bytes>& messages, Handback handback, const juce::String& inputName)
{
    std::vector<Callback> due;

    for (const auto& message : messages)
    {
        size_t position = 0;

        while (position < message.size())
        {
            {
                std::unique_lock<std::mutex> sl (lock);
                const auto* current = openInput (inputName);
                auto* device = waitForBuffer (sl, inputName, current != nullptr && current->inSysEx);

                // Before midiInStart, and after midiInStop, a driver records nothing.
                if (device == nullptr || ! device->started || device->queue.empty())
                {
                    // The rest of this message is lost and counted, and the next message is tried
                    // afresh.
                    droppedBytes += message.size() - position;
                    break;
                }

                const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());
                auto* header = device->queue.front();

                if (! alive (header))
                {
                    // The position stays where it was, so the same bytes go into the next buffer.
                    device->queue.pop_front();
                    continue;
                }

                const auto room = (size_t) (header->dwBufferLength - header->dwBytesRecorded);
                // The least of the room left, the bytes left and the piece size, if one is set.
                const auto count = std::min ({ room, message.size() - position,
                                               sysExPieceSize > 0 ? (size_t) sysExPieceSize : room });
                std::memcpy (header->lpData + header->dwBytesRecorded, message.data() + position, count);
                header->dwBytesRecorded += (std::uint32_t) count;

                // The last F0 or F7 copied decides whether the input is inside a SysEx, which sets
                // how long the next wait for a buffer may last.
                for (auto i = position; i < position + count; ++i)
                    if (message[i] == 0xf0 || message[i] == 0xf7)
                        device->inSysEx = message[i] == 0xf0;

                position += count;

                // As drivers do, a buffer goes back when it is full or holds the end of a SysEx;
                // a piece of the preview builds' size goes back too.
                if (header->dwBytesRecorded == header->dwBufferLength || message[position - 1] == 0xf7
                     || (sysExPieceSize > 0 && header->dwBytesRecorded == (std::uint32_t) sysExPieceSize))
                {
                    device->queue.pop_front();
                    due.push_back (handBack (*device, header, WinMm::mimLongData));
                }
            }

            // Made between two pieces and without the lock, so the back end can add the buffer
            // again in time for the rest of the same message.
            if (handback == Handback::eachAtOnce)
            {
                for (const auto& callback : due)
                    call (callback);

                due.clear();
            }
        }
    }

    if (handback == Handback::longAfterFilled)
        juce::Thread::sleep (longAfterFilledMs);

    // In the other modes the callbacks come after all the messages, so only the buffers already
    // queued could take them. With eachAtOnce the list is empty by now.
    for (const auto& callback : due)
        call (callback);
}

// Sends one frame at a time and waits before each until enough buffers are queued, so a slow test
// machine does not cause drops.
void FakeWinMmDriver::receiveAsBuffersComeBack (const std::vector<Bytes>& messages, const juce::String& inputName)
{
    constexpr int limitMs = 5000;

    for (const auto& message : messages)
    {
        for (size_t position = 0; position < message.size(); position += bytesPerPacketFrame)
        {
            const auto end = std::min (message.size(), position + bytesPerPacketFrame);

            {
                // Enough buffers for the frame, at the size the driver hands them back in.
                std::unique_lock<std::mutex> sl (lock);
                const auto pieceSize = (size_t) sysExPieceSize;
                // Rounded up: 48 bytes in pieces of 20 need (48 + 19) / 20 = 3 buffers. Without a
                // piece size, one is enough to begin.
                const auto needed = pieceSize > 0 ? (end - position + pieceSize - 1) / pieceSize : (size_t) 1;

                // An input that is gone ends the wait as well. After a wait that ran out the
                // problem is noted, and the frame is still sent.
                if (! bufferQueued.wait_for (sl, std::chrono::milliseconds (limitMs), [&]
                     {
                         const auto* device = openInput (inputName);
                         return device == nullptr || device->queue.size() >= needed;
                     }))
                    problems.add ("no buffers came back for " + juce::String (limitMs) + " ms");
            }

            receive ({ Bytes (message.begin() + (std::ptrdiff_t) position, message.begin() + (std::ptrdiff_t) end) },
                     Handback::eachAtOnce, inputName);
        }
    }
}

void FakeWinMmDriver::receiveOnStart (const std::vector<Bytes>& messages)
{
    const std::lock_guard<std::mutex> sl (lock);
    // Replaces anything set before and is kept until the next midiInStart.
    arrivingOnStart = messages;
}

// Sends a frame about every millisecond, whether or not buffers have come back, so a back end that
// returns them too slowly loses bytes.
void FakeWinMmDriver::receiveAtUsbSpeed (const std::vector<Bytes>& messages, const juce::String& inputName)
{
    for (const auto& message : messages)
    {
        for (size_t position = 0; position < message.size(); position += bytesPerPacketFrame)
        {
            const auto end = std::min (message.size(), position + bytesPerPacketFrame);
            receive ({ Bytes (message.begin() + (std::ptrdiff_t) position, message.begin() + (std::ptrdiff_t) end) },
                     Handback::eachAtOnce, inputName);
            juce::Thread::sleep (1);
        }
    }
}

// Hands the front buffer back as MIM_LONGERROR, holding only the start of a message. It takes the
// first open input and does not ask whether that was started.
void FakeWinMmDriver::receiveBrokenOff (const Bytes& start)
{
    Callback callback {};

    {
        const std::lock_guard<std::mutex> sl (lock);
        auto* device = openInput ({});

        if (device == nullptr || device->queue.empty())
        {
            problems.add ("no buffer queued for the broken-off SysEx");
            return;
        }

        auto* header = device->queue.front();
        device->queue.pop_front();
        const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());

        if (! alive (header))
            return;

        // As much as the buffer holds: the driver breaks the SysEx off there.
        const auto size = std::min ((std::uint32_t) start.size(), header->dwBufferLength);
        std::memcpy (header->lpData, start.data(), size);
        header->dwBytesRecorded = size;

        callback = handBack (*device, header, WinMm::mimLongError);
    }

    call (callback);
}

// True as soon as any one open input has that many buffers. Buffers of several inputs are not
// added up.
bool FakeWinMmDriver::waitUntilQueued (int numBuffers, int timeoutMs) const
{
    for (int waited = 0; waited <= timeoutMs; ++waited)
    {
        {
            const std::lock_guard<std::mutex> sl (lock);

            for (const auto& [handle, device] : handles)
                if (device.isInput && ! device.closed && (int) device.queue.size() >= numBuffers)
                    return true;
        }

        juce::Thread::sleep (1);
    }

    return false;
}

size_t FakeWinMmDriver::getDroppedBytes() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return droppedBytes;
}

//==============================================================================
void FakeWinMmDriver::callBackAfterClose()
{
    // Collects a callback for each header ever prepared on a handle, even one unprepared since,
    // and a note-on for each input. A back end has to ignore them by the handle or instance, as
    // the headers may no longer exist.
    std::vector<Callback> late;

    {
        const std::lock_guard<std::mutex> sl (lock);

        for (const auto& [handle, device] : handles)
        {
            for (const auto& [header, state] : headers)
                if (state.handle == handle)
                    late.push_back ({ device.callback, handle, device.instance,
                                      device.isInput ? WinMm::mimLongData : WinMm::momDone,
                                      reinterpret_cast<std::uintptr_t> (header) });

            if (device.isInput)
                late.push_back ({ device.callback, handle, device.instance, WinMm::mimData, 0x643c90 });
        }
    }

    // Made directly, because call() would mark headers as released and so hide ones the driver
    // still holds.
    for (const auto& callback : late)
    {
        ++callbackDepth;
        callback.function (callback.handle, callback.message, callback.instance, callback.param1, 0);
        --callbackDepth;
    }
}

// The threads are taken out under the lock and joined without it, since their callbacks need it.
// The loop goes round again because a callback can cause another thread to be started.
void FakeWinMmDriver::finishThreads()
{
    for (;;)
    {
        std::vector<std::thread> running;

        {
            const std::lock_guard<std::mutex> sl (lock);
            running.swap (threads);
        }

        if (running.empty())
            return;

        for (auto& thread : running)
            thread.join();
    }
}

// Writes into the headers as a driver may until they are unprepared. Freed ones are skipped here,
// and the watch reports them instead.
void FakeWinMmDriver::touchHeldHeaders()
{
    const std::lock_guard<std::mutex> sl (lock);
    const std::lock_guard<std::recursive_mutex> watching (HeaderFreeWatch::lock());

    for (auto& [header, state] : headers)
    {
        if ((state.held() || state.prepared) && alive (header))
        {
            header->dwFlags |= done;

            if (header->dwBufferLength > 0)
                header->lpData[0] = (char) 0xf0;
        }
    }
}

//==============================================================================
juce::StringArray FakeWinMmDriver::getProblems() const
{
    const std::lock_guard<std::mutex> sl (lock);
    // A copy, so that calling this twice does not add the same findings twice.
    auto all = problems;

    if (const auto freed = HeaderFreeWatch::freedWhileHeld(); freed > 0)
        all.add (juce::String (freed) + " headers freed while the driver held them");

    if (const auto freed = HeaderFreeWatch::freedWhilePrepared(); freed > 0)
        all.add (juce::String (freed) + " headers freed while prepared, never unprepared");

    for (const auto& [handle, device] : handles)
    {
        // Judges every handle ever opened, so it belongs after the back end has finished. Each
        // outcome needs an exact count of refusals: none for a plain close, one for a close at the
        // second try, two for a device given up, and for the remaining case no attempt at all.
        const auto expected = device.isInput ? inputClosing : outputClosing;
        const auto closedAsExpected = expected == Closing::closes            ? device.closed && device.refusedCloses == 0
                                    : expected == Closing::closesAtSecondTry ? device.closed && device.refusedCloses == 1
                                    : expected == Closing::refused           ? ! device.closed && device.refusedCloses == 2
                                                                             : ! device.closed && device.refusedCloses == 0;

        if (! closedAsExpected)
            all.add (juce::String (device.isInput ? "an input " : "an output ")
                     + (device.closed ? "closed" : "left open") + " after "
                     + juce::String (device.refusedCloses) + " refused closes, not as expected");
    }

    return all;
}

// The headers that a driver might still write to: those it holds and those never unprepared. The
// pointers may be compared, but reading through them needs the header to exist still.
std::vector<const WinMm::MidiHeader*> FakeWinMmDriver::getHeadersNotToFree() const
{
    const std::lock_guard<std::mutex> sl (lock);
    std::vector<const WinMm::MidiHeader*> result;

    for (const auto& [header, state] : headers)
        if (state.held() || state.prepared)
            result.push_back (header);

    return result;
}

// In the order the driver finished with the messages: at the send itself, or for later completion
// at the moment it completes.
std::vector<FakeWinMmDriver::Bytes> FakeWinMmDriver::getSent() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return sent;
}

// Can be larger than the number of sent messages, since it includes sends that were refused and
// sends still waiting.
int FakeWinMmDriver::getSendCalls() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return sendCalls;
}

std::vector<std::uint32_t> FakeWinMmDriver::getOpenedDevices() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return openedDevices;
}

juce::StringArray FakeWinMmDriver::getOpenedOutputs() const
{
    const std::lock_guard<std::mutex> sl (lock);
    return openedOutputs;
}
