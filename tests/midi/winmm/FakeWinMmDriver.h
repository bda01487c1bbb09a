#pragma once

#include "engine/midi/winmm/WinMmApi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/**
    A WinMM driver for the tests, behind the same table of functions as Windows' own: devices to
    list and open, MIDI arriving on the open input as a driver delivers it, sends completing or
    not, and the faults of a device that was pulled out.

    It keeps WinMM's rules as Windows does (refusing what Windows refuses) and notes every breach
    of them by the back end as a problem: a WinMM call made inside one of its callbacks, a header
    re-added, prepared or unprepared while the driver holds it, a call on a handle after it was
    closed, callbacks held up while a stop or a reset waits for them, and a handle closed
    otherwise than expected. Only one exists at a time.
*/
class FakeWinMmDriver
{
public:
    using Bytes = std::vector<juce::uint8>;

    // Results a real driver gives besides those mirrored for the back end.
    static constexpr WinMm::Result badDeviceId = 2;   // MMSYSERR_BADDEVICEID
    static constexpr WinMm::Result noDriver    = 6;   // MMSYSERR_NODRIVER
    static constexpr WinMm::Result unprepared  = 64;  // MIDIERR_UNPREPARED
    static constexpr WinMm::Result notReady    = 67;  // MIDIERR_NOTREADY

    struct Device
    {
        Device (const juce::String& deviceName, const juce::String& path = {}, bool canDescribe = true)
            : name (deviceName), interfacePath (path), describable (canDescribe)
        {
        }

        juce::String name;
        juce::String interfacePath;   // empty: the driver gives none
        bool describable;             // false: asking for its name fails

        /** If not empty, the name's units as the driver writes them, with no zero added even
            when they fill all of WinMm::nameLength; name is then not used.
        */
        std::u16string nameUnits;
    };

    /** How a handle ends, as a case expects it to. */
    enum class Closing
    {
        closes,              // closed at the first try
        closesAtSecondTry,   // the driver refuses the first close for a moment
        refused,             // every close refused: the handle is left after two tries
        notTried             // left alone: a thread of the back end is stuck in a call on it
    };

    /** How the driver hands back the input buffers it filled. */
    enum class Handback
    {
        eachAtOnce,         // a buffer's callback as soon as it is full (Windows MIDI Services)
        afterAllFilled,     // every buffer of the burst marked done, then the callbacks (Wine)
        longAfterFilled     // the same, the callbacks 200 ms after the buffers were marked done
    };

    /** What the driver does with a long message it is given. */
    enum class Completion
    {
        atOnce,        // sent, done and called back before midiOutLongMsg returns (Wine)
        later,         // sent, done and called back 20 ms later, from a thread of the driver's
        never,         // taken and held for good
        refusedOnce    // the first midiOutLongMsg fails, later ones complete at once
    };

    FakeWinMmDriver();
    ~FakeWinMmDriver();

    const WinMm::Api& api() const;

    //==============================================================================
    // Devices, and how the driver behaves

    void setInputs (std::vector<Device> devices);
    void setOutputs (std::vector<Device> devices);

    void setCompletion (Completion completion);

    /** From now on every call on an open device fails and no header comes back. */
    void pullOut();

    /** From now on midiInReset succeeds but gives no buffer back. */
    void keepBuffersOnReset();

    /** From now on the first close of each handle is refused; the second succeeds. */
    void refuseFirstClose();

    /** At the next open in that direction the device is put first in the list, so that every
        index names another device than it did at the lookup before.
    */
    void insertBeforeNextOpen (bool isInput, Device device);

    /** The next midiInAddBuffer stays inside the driver until releaseBlockedCall. */
    void blockNextAddBuffer();
    bool waitUntilCallBlocked (int timeoutMs) const;

    /** Lets the blocked call go on, and waits until it has left the driver. */
    void releaseBlockedCall();

    /** How the handles of each direction must end; by default they close at the first try. */
    void expectClosing (Closing forInputs, Closing forOutputs);

    //==============================================================================
    // MIDI arriving on the open input, delivered on the calling thread

    /** The bytes of each message fill the queued buffers of the started input; what finds no
        buffer, or no started input, is dropped.
    */
    void receive (const std::vector<Bytes>& messages, Handback handback);

    /** The start of a SysEx fills the first queued buffer, then the driver gives it back with a
        long-data error (broken off).
    */
    void receiveBrokenOff (const Bytes& start);

    bool waitUntilQueued (int numBuffers, int timeoutMs) const;
    size_t getDroppedBytes() const;

    //==============================================================================
    // After the back end has closed everything

    /** Calls back once more on every handle ever opened: with every header it ever saw, with a
        short message and with a finished send, as a late driver might.
    */
    void callBackAfterClose();

    /** Waits for the driver's own threads. */
    void finishThreads();

    /** Writes into every header the driver still holds, as a driver finishing late would. */
    void touchHeldHeaders();

    //==============================================================================
    // What happened

    /** The breaches noted, and one for each handle that did not end as expected. */
    juce::StringArray getProblems() const;

    /** Headers the back end may no longer free: held by the driver or never unprepared. */
    std::vector<const WinMm::MidiHeader*> getHeadersNotToFree() const;

    /** What went out on the output, each message as it was when the driver finished it. */
    std::vector<Bytes> getSent() const;

    /** How many sends (long or short) reached the driver. */
    int getSendCalls() const;

    /** The device index of each open call, in order. */
    std::vector<std::uint32_t> getOpenedDevices() const;

private:
    struct HeaderState
    {
        WinMm::Handle handle = nullptr;
        bool prepared = false;
        bool queued = false;            // in the input's queue, or a send not yet finished
        bool awaitingCallback = false;  // done, its callback not made yet
        bool everUnprepared = false;    // unprepared since it was last prepared

        bool held() const   { return queued || awaitingCallback; }
    };

    struct HandleState
    {
        WinMm::Handle handle = nullptr;
        bool isInput = false;
        std::uint32_t deviceIndex = 0;   // where its device is in the list now
        bool started = false;
        WinMm::Callback callback = nullptr;
        std::uintptr_t instance = 0;
        bool closed = false;
        int refusedCloses = 0;
        std::deque<WinMm::MidiHeader*> queue;
    };

    struct Callback
    {
        WinMm::Callback function;
        WinMm::Handle handle;
        std::uintptr_t instance;
        std::uint32_t message;
        std::uintptr_t param1;
    };

    static FakeWinMmDriver& current();
    static WinMm::Api makeApi();

    WinMm::Result open (bool isInput, WinMm::Handle* handle, std::uint32_t device, WinMm::Callback callback,
                        std::uintptr_t instance, std::uint32_t flags);
    WinMm::Result getName (bool isInput, std::uint32_t device, char16_t* name);
    WinMm::Result message (bool isInput, WinMm::Handle device, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
    WinMm::Result getId (WinMm::Handle, std::uint32_t* device);
    WinMm::Result prepare (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result unprepare (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result addBuffer (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result inStart (WinMm::Handle);
    WinMm::Result inStop (WinMm::Handle);
    WinMm::Result inReset (WinMm::Handle);
    WinMm::Result longMsg (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result shortMsg (WinMm::Handle, std::uint32_t message);
    WinMm::Result outReset (WinMm::Handle);
    WinMm::Result close (WinMm::Handle);

    /** Notes a problem when the back end calls WinMM from inside one of the driver's callbacks. */
    void entered (const char* call);

    /** The state of an open handle, or nullptr after noting a problem. Under the lock. */
    HandleState* usable (WinMm::Handle, const char* call);

    /** Whether a header may be handed to the driver: prepared, and not held already (a breach,
        noted with what the back end tried). Under the lock.
    */
    WinMm::Result checkHandOver (WinMm::MidiHeader*, const char* attempt);

    /** The driver takes the header. Under the lock. */
    void takeHeader (WinMm::MidiHeader*);

    /** Marks a header done and its callback due; the callback is made outside the lock. */
    Callback handBack (HandleState&, WinMm::MidiHeader*, std::uint32_t message);

    /** Makes a callback; the header stops being the driver's as its callback starts. */
    void call (const Callback& callback);

    /** Makes the callbacks on a thread of the driver's own, a moment from now. When the caller
        waits for them, as a stop or reset does, a problem is noted if they cannot all be made
        within a bound: the caller holds something they need.
    */
    void callOnDriverThread (std::vector<Callback> due, const char* caller, bool waitForThem);

    void completeLater (Callback callback, WinMm::MidiHeader* header);

    HandleState* openInput();

    mutable std::mutex lock;
    mutable std::condition_variable blockedCallChanged;
    std::vector<Device> inputs, outputs;
    Completion completion = Completion::atOnce;
    bool pulledOut = false;
    bool resetKeepsBuffers = false;
    bool refusedOnce = false;
    bool firstCloseRefused = false;
    std::map<bool, Device> insertions;   // by isInput
    bool blockNext = false;
    bool blocked = false;
    bool blockedCallInside = false;
    Closing inputClosing = Closing::closes, outputClosing = Closing::closes;

    std::map<WinMm::Handle, HandleState> handles;
    std::map<WinMm::MidiHeader*, HeaderState> headers;
    std::uintptr_t lastHandle = 0x1000;
    juce::StringArray problems;
    std::vector<Bytes> sent;
    int sendCalls = 0;
    size_t droppedBytes = 0;
    std::vector<std::uint32_t> openedDevices;
    std::vector<std::thread> threads;
};
