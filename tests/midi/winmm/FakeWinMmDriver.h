#pragma once

#include "engine/midi/winmm/WinMmApi.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

/**
    A WinMM driver for the tests, behind the same table of functions as Windows' own: devices to
    list and open, MIDI arriving on the open input as a driver delivers it, sends completing or
    not, and the faults of a device that was pulled out.

    It keeps WinMM's rules as Windows does (refusing what Windows refuses) and notes every breach
    of them by the back end as a problem: a WinMM call made inside one of its callbacks, a header
    re-added, prepared or unprepared while the driver holds it, a header freed while the driver
    holds it or before it was unprepared (HeaderFreeWatch), a header size other than MIDIHDR's, a
    call on a handle after it was closed or while another thread is blocked inside the driver on
    it, a refused close tried again before the driver lets it close, callbacks held up while a
    stop, a reset or an added buffer waits for them, and a handle closed otherwise than expected.
    Only one exists at a time.

    It behaves as one of two MIDI stacks (Stack). What Windows 11's in-box stack does otherwise
    comes from the public tracker of Windows MIDI Services (github.com/microsoft/MIDI); each
    difference names its report there. Where a report gives no figure, the figure here is a
    plausible one, said to be unconfirmed. What was only ever seen in preview builds is not part
    of the in-box stack but switched on by a call of its own, which says so.
*/
class FakeWinMmDriver
{
public:
    using Bytes = std::vector<juce::uint8>;

    // Results a real driver gives besides those mirrored for the back end.
    static constexpr WinMm::Result allocated   = 4;   // MMSYSERR_ALLOCATED
    static constexpr WinMm::Result noDriver    = 6;   // MMSYSERR_NODRIVER
    static constexpr WinMm::Result invalParam  = 11;  // MMSYSERR_INVALPARAM
    static constexpr WinMm::Result unprepared  = 64;  // MIDIERR_UNPREPARED
    static constexpr WinMm::Result notReady    = 67;  // MIDIERR_NOTREADY

    /** The MIDI stack the driver behaves as. */
    enum class Stack
    {
        /** Windows' MIDI stack before Windows MIDI Services, and Wine's. */
        classic,

        /** Windows 11's in-box stack (the MIDI service and wdmaud2.drv) on a 24H2 or 25H2 that
            has it, at its strictest where later updates relaxed it:
            - Opening by place fails as an unknown device (MMSYSERR_BADDEVICEID) until this
              process has listed that direction, and then for listBuildMs more while the list
              is built in the background (microsoft/MIDI#972 and #981: by design at first,
              asynchronous since KB5095093, July 2026; the time is unconfirmed).
            - A SysEx that finds no buffer is dropped at once if none was ever queued, else
              after a short wait for one, a longer one in the middle of a SysEx
              (microsoft/MIDI#854; both waits unconfirmed). The classic stack drops it at once.
            - A header size smaller than MIDIHDR's is refused with MMSYSERR_INVALPARAM
              (microsoft/MIDI#926 and #889; tolerated again on machines updated since May 2026).
            - Ports are multi-client: a device another program has open opens all the same,
              where the classic stack refuses it with MMSYSERR_ALLOCATED. (microsoft/MIDI#229
              is the nearest report: a WinMM program and one on the new API could not share a
              port before developer preview 7.) That the other program's messages reach the
              device between ours, whole, follows from the sharing; no report describes it.
            - Two identical devices may be listed under one name: microsoft/MIDI#1202 (two
              units of one model indistinguishable; the naming reworked in the November 2026
              release) and #590 (two devices with the same vendor and product IDs combined,
              with wrong names, with the MIDI service and without). Port names may also be
              the device's jack names joined to its own (#961, new-style names; fixed in the
              November 2026 release). The tests give such names. (#816 is of another kind:
              ports of one device named alike under the newer naming.)

            What the in-box stack does on some machines only, each a switch of its own:
            blockSendsToRemovedDevices, letOnlyClosesThroughAfterRemoval, makeNextOpenSlow
            and stallOpensAndCloses.
        */
        inBox
    };

    static constexpr int listBuildMs = 30;
    static constexpr int noBufferWaitMs = 5;
    static constexpr int noBufferInSysExWaitMs = 20;
    static constexpr int largestLongMessage = 2048;

    struct Device
    {
        Device (const juce::String& deviceName, const juce::String& path = {}, bool canDescribe = true)
            : name (deviceName), interfacePath (path), describable (canDescribe)
        {
        }

        juce::String name;
        juce::String interfacePath;   // empty: the driver gives none
        bool describable;             // false: asking for its name fails

        /** If not empty, the name's units as the driver writes them into szPname, with no zero
            after them when they fill all of WinMm::nameLength, and the units after the zero not
            cleared when they do not; name is then not used.
        */
        std::u16string nameUnits;

        /** Another program has it open, and sends it these messages after each of the back
            end's: the classic stack refuses to open it, the in-box stack opens it.
        */
        bool heldByAnotherProgram = false;
        std::vector<Bytes> otherProgramSends;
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

    explicit FakeWinMmDriver (Stack stack);
    ~FakeWinMmDriver();

    static const char* nameOf (Stack stack);

    friend void PrintTo (Stack stack, std::ostream* stream)   { *stream << nameOf (stack); }

    const WinMm::Api& api() const;

    //==============================================================================
    // Devices, and how the driver behaves

    void setInputs (std::vector<Device> devices);
    void setOutputs (std::vector<Device> devices);

    void setCompletion (Completion completion);

    /** From now on every call on an open device fails and no header comes back. */
    void pullOut();

    //==============================================================================
    // What Windows 11's in-box stack does on some machines and not on others, each switched
    // on by a call of its own; the classic stack does none of it. Each stays in the driver
    // without the driver's lock, and ends early, failing, when the driver is destroyed.

    static constexpr int removedSendBlockMs = 5000;
    static constexpr int firstOpenMs = 10000;

    /** A send to a device that was pulled out stays removedSendBlockMs in the driver before it
        fails (microsoft/MIDI#831: midiOutShortMsg and midiOutLongMsg on a disconnected port
        wait 5 s with the MIDI service; fixed in the February 2026 release, so only machines
        without that update still do it). The output's headers are still prepared and
        unprepared, as they must be for a long message to reach that wait (unconfirmed).
    */
    void blockSendsToRemovedDevices();

    /** After a pull-out, every call on a device but its close is refused with
        MMSYSERR_NODRIVER, and the close goes through: refused with MIDIERR_STILLPLAYING while
        the driver holds a buffer, which no call can bring back any more (microsoft/MIDI#1157;
        fixed in the November 2026 release). The classic stack refuses the close too.
    */
    void letOnlyClosesThroughAfterRemoval();

    /** The next open stays firstOpenMs in the driver before it goes on, as the first MIDI open
        after Windows starts does (dosbox-staging#5000: about 10 s on Windows 11; closed as not
        a bug, so current Windows still does it).
    */
    void makeNextOpenSlow();

    /** Once that many more opens have succeeded, every open and close stays in the driver
        until the driver is destroyed, then fails (microsoft/MIDI#1195, open: open and close
        have no upper bound, and one that stalls wedges the others machine-wide; found by
        reading the code, not yet proven). A stalled close leaves its handle as
        Closing::notTried expects.
    */
    void stallOpensAndCloses (int opensLetThrough = 0);

    /** How many calls are staying in the driver now, for any of the reasons above. */
    int getCallsStaying() const;

    /** From now on midiInReset succeeds but gives no buffer back. */
    void keepBuffersOnReset();

    /** From now on each handle's closes are refused for that long from its first try, as by a
        driver that still finishes a buffer; a close tried again within that time is noted.
    */
    void refuseClosesFor (int milliseconds);

    /** At the next open in that direction the device is put first in the list, so that every
        index names another device than it did at the lookup before.
    */
    void insertBeforeNextOpen (bool isInput, Device device);

    /** The same, at the next open that the in-box stack refuses because it is still building
        its list, as by a device plugged in meanwhile: only a back end that lists again before
        the next try finds the device it wants at its new place.
    */
    void insertAtTheNextRefusedOpen (bool isInput, Device device);

    /** The next midiInAddBuffer stays inside the driver until releaseBlockedCall. Meanwhile
        another thread's call on that handle is noted and refused: on a real driver it could wait
        behind the blocked one for good.
    */
    void blockNextAddBuffer();
    bool waitUntilCallBlocked (int timeoutMs) const;

    /** Lets the blocked call go on, and waits until it has left the driver. */
    void releaseBlockedCall();

    /** How the handles of each direction must end; by default they close at the first try. */
    void expectClosing (Closing forInputs, Closing forOutputs);

    /** From now on a SysEx buffer goes back each time it holds that many bytes, unfinished
        messages included. Only seen in preview builds of the in-box stack, 6 bytes at a time
        (microsoft/MIDI#556, built from source; fixed before it reached Insider builds), so the
        classic stack goes on as before. That stack never waits for a buffer: with pieces it
        would drop whatever comes while the back end's refill thread waits for the processor,
        which no driver of its own ever made anyone depend on.
    */
    void handBackSysExInPiecesOf (int bytes);

    /** From now on a long message over largestLongMessage bytes is refused, with a result code
        that is unconfirmed. Only seen in a preview build (microsoft/MIDI#605: Canary 27813 with
        a preview service; closed, and the report does not say in which release it was fixed).
    */
    void refuseLongMessagesOverTheLimit();

    /** Called with everything that reaches an output device, in the order it arrives there:
        each of the back end's messages and other programs' messages. Called outside the
        driver's lock, by whichever thread finishes the send; set it before any send.
    */
    void setDeviceListener (std::function<void (const juce::String& outputName, const Bytes& bytes)> listener);

    //==============================================================================
    // MIDI arriving on the open input, delivered on the calling thread

    /** The bytes of each message fill the queued buffers of the started input (the first open
        one, or the open one of that name); what finds no buffer, as the stack decides, or no
        started input, is dropped.
    */
    void receive (const std::vector<Bytes>& messages, Handback handback, const juce::String& inputName = {});

    /** The messages arrive the moment the next input starts, as from a device that is already
        sending: inside midiInStart, every buffer filled before the callbacks.
    */
    void receiveOnStart (const std::vector<Bytes>& messages);

    /** The same, at the pace of a full-speed USB-MIDI device: 16 event packets of 3 bytes a
        millisecond, each buffer handed back as soon as it is done.
    */
    void receiveAtUsbSpeed (const std::vector<Bytes>& messages, const juce::String& inputName = {});

    /** The same frames of a full-speed USB-MIDI device, each as soon as enough buffers are
        queued for it: for cases about what the back end makes of the pieces rather than how
        fast it gives buffers back, which would depend on how busy the machine is.
    */
    void receiveAsBuffersComeBack (const std::vector<Bytes>& messages, const juce::String& inputName = {});

    /** What a full-speed USB frame of a millisecond carries: 16 USB-MIDI event packets, each
        with up to 3 MIDI bytes.
    */
    static constexpr size_t bytesPerPacketFrame = 16 * 3;

    /** The messages wait in the driver for buffers, as from a device that sends without a pause:
        from the next midiInAddBuffer on the started input on, every queued buffer is filled with
        them and handed back from a thread of the driver's, before that midiInAddBuffer returns,
        until none are left.
    */
    void fillEachBufferAsItIsAdded (const std::vector<Bytes>& messages);

    /** Waits until every byte given to fillEachBufferAsItIsAdded is in a buffer handed back. */
    bool waitUntilNothingWaits (int timeoutMs) const;

    /** A thread of the driver's own, which lives on, calls back with the short message again
        and again while the first open input is started, each time followed by continuousSysEx
        in a queued buffer if there is one. It calls back holding no lock, as a real driver's
        thread need not, so that ThreadSanitizer sees only the back end's own locking between
        its callbacks and the back end's start and stop.
    */
    void startSendingContinuously (std::uint32_t shortMessage);

    /** What the continuous sender sends as SysEx. */
    static inline const Bytes continuousSysEx { 0xf0, 0x7d, 0x01, 0x02, 0x03, 0xf7 };

    /** Ends that thread; returns how many callbacks it made. */
    int stopSendingContinuously();

    /** The start of a SysEx fills the first queued buffer, as much of it as the buffer holds,
        then the driver gives it back with a long-data error (broken off).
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

    /** The name of each output device opened, in order. */
    juce::StringArray getOpenedOutputs() const;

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
        std::atomic<bool> started { false };   // read without the lock by the continuous sender
        WinMm::Callback callback = nullptr;
        std::uintptr_t instance = 0;
        bool closed = false;
        int refusedCloses = 0;
        juce::uint32 firstCloseAt = 0;   // when a close was first tried, if refusedCloses > 0
        std::deque<WinMm::MidiHeader*> queue;
        bool everQueued = false;   // a buffer was queued at some time
        bool inSysEx = false;      // the bytes recorded last were inside a SysEx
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
    template <typename Caps>
    WinMm::Result getDevCaps (bool isInput, std::uintptr_t device, Caps*, std::uint32_t size);
    WinMm::Result message (bool isInput, WinMm::Handle device, std::uint32_t message, std::uintptr_t param1, std::uintptr_t param2);
    WinMm::Result getId (WinMm::Handle, std::uint32_t* device);
    WinMm::Result prepare (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result unprepare (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result addBuffer (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result queueBuffer (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size, std::vector<Callback>& due);
    WinMm::Result inStart (WinMm::Handle);
    WinMm::Result inStop (WinMm::Handle);
    WinMm::Result inReset (WinMm::Handle);
    WinMm::Result longMsg (WinMm::Handle, WinMm::MidiHeader*, std::uint32_t size);
    WinMm::Result shortMsg (WinMm::Handle, std::uint32_t message);
    WinMm::Result outReset (WinMm::Handle);
    WinMm::Result close (WinMm::Handle);

    /** Stays in the driver, the lock let go, for that long (-1: until the driver ends).
        Returns false if the driver is ending.
    */
    bool stay (std::unique_lock<std::mutex>& sl, int milliseconds);

    /** Whether a pulled-out device refuses to prepare or unprepare a header. Under the lock. */
    bool refusesHeadersAsRemoved (const HandleState& device) const;

    /** Stays as the in-box stack's switches say, before an open, a close or a send. */
    bool stayBeforeOpen();
    bool stayBeforeClose();
    bool stayBeforeSend();

    /** Notes a problem when the back end calls WinMM from inside one of the driver's callbacks. */
    void entered (const char* call);

    std::uint32_t getNumDevs (bool isInput);

    /** Whether the in-box stack has built this direction's list for this process. Under the lock. */
    bool listBuilt (bool isInput) const;

    /** Notes a header size other than MIDIHDR's; the result the stack gives for it. Under the lock. */
    WinMm::Result checkHeaderSize (std::uint32_t size, const char* call);

    /** Waits, as the in-box stack does, for a buffer to be queued on the device. Under the lock,
        which it lets go while it waits.
    */
    HandleState* waitForBuffer (std::unique_lock<std::mutex>& sl, const juce::String& inputName, bool inSysEx);

    /** What reached the device, and the other program's messages after it, to the listener. */
    void reachedDevice (const juce::String& outputName, const Bytes& bytes);

    /** The state of an open handle, or nullptr after noting a problem. Under the lock. */
    HandleState* usable (WinMm::Handle, const char* call);

    /** Whether a header may be handed to the driver: prepared, and not held already (a breach,
        noted with what the back end tried). Under the lock.
    */
    WinMm::Result checkHandOver (WinMm::MidiHeader*, const char* attempt);

    /** Whether the header's memory is still there to touch; a freed one is left alone. Under
        the lock and HeaderFreeWatch's.
    */
    static bool alive (const WinMm::MidiHeader*);

    /** Fills the device's queued buffers with what waits, and hands back those it finished. Under the lock. */
    std::vector<Callback> fillWithWaiting (HandleState&);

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

    /** Fills the handle's first queued buffer with continuousSysEx; its callback, or none. */
    Callback fillWithContinuousSysEx (WinMm::Handle handle);

    HandleState* openInput (const juce::String& name);

    /** Puts the device pending for that direction first in the list. Under the lock. */
    void insertFirst (bool isInput, std::map<bool, Device>& pending);
    juce::String outputName (const HandleState& device) const;

    const Stack stack;
    mutable std::mutex lock;
    mutable std::condition_variable blockedCallChanged, bufferQueued;
    std::vector<Device> inputs, outputs;
    std::map<bool, juce::uint32> listingStarted;   // by isInput: when this process first listed
    int sysExPieceSize = 0;
    bool longMessagesLimited = false;
    std::function<void (const juce::String&, const Bytes&)> deviceListener;
    Completion completion = Completion::atOnce;
    bool pulledOut = false;
    bool sendsToRemovedBlock = false, onlyClosesAfterRemoval = false, nextOpenSlow = false, stalled = false;
    int opensBeforeStall = 0;
    bool ending = false;
    int callsStaying = 0;
    std::condition_variable stayChanged;
    bool resetKeepsBuffers = false;
    bool refusedOnce = false;
    int closeRefusalMs = 0;
    std::map<bool, Device> insertions, insertionsWhileBuilt;   // by isInput
    bool blockNext = false;
    bool blocked = false;
    bool blockedCallInside = false;
    WinMm::Handle blockedHandle = nullptr;
    std::thread::id blockedThread;
    Bytes waiting;   // for fillEachBufferAsItIsAdded
    std::vector<Bytes> arrivingOnStart;
    std::atomic<bool> sendingContinuously { false };
    std::thread continuousSender;
    int continuousCallbacks = 0;
    Closing inputClosing = Closing::closes, outputClosing = Closing::closes;

    std::map<WinMm::Handle, HandleState> handles;
    std::map<WinMm::MidiHeader*, HeaderState> headers;
    std::uintptr_t lastHandle = 0x1000;
    juce::StringArray problems;
    std::vector<Bytes> sent;
    int sendCalls = 0;
    size_t droppedBytes = 0;
    std::vector<std::uint32_t> openedDevices;
    juce::StringArray openedOutputs;
    std::vector<std::thread> threads;
};
