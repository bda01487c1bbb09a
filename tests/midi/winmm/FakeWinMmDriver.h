#pragma once

#include "engine/midi/winmm/WinMmApi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

/**
    A WinMM driver for the tests, behind the same table of functions as Windows' own: devices to
    list and open, MIDI arriving on the open input as a driver delivers it, sends completing or
    not, and the faults of a device that was pulled out.

    It keeps WinMM's rules as Windows does (refusing what Windows refuses) and notes every breach
    of them by the back end as a problem: a header re-added, prepared or unprepared while the
    driver holds it, a call on a handle after it was closed. Only one exists at a time.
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

    //==============================================================================
    // MIDI arriving on the open input, delivered on the calling thread

    /** The bytes of each message fill the queued buffers; what finds no buffer is dropped. */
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

    /** The breaches noted, and one for each handle left open without a refused close. */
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
    WinMm::Result prepare (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result unprepare (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result addBuffer (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result startOrStop (WinMm::Handle);
    WinMm::Result inReset (WinMm::Handle);
    WinMm::Result longMsg (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result shortMsg (WinMm::Handle, std::uint32_t message);
    WinMm::Result outReset (WinMm::Handle);
    WinMm::Result close (WinMm::Handle);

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

    void completeLater (Callback callback, WinMm::MidiHeader* header);

    HandleState* openInput();

    mutable std::mutex lock;
    std::vector<Device> inputs, outputs;
    Completion completion = Completion::atOnce;
    bool pulledOut = false;
    bool resetKeepsBuffers = false;
    bool refusedOnce = false;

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
