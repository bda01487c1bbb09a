/*
 * Forwards static calls from a test straight to the steps and members of Station, so that a test
 * can run one step at a time and then look at the result. queuedReplies() and partialMessages()
 * copy what they return under the station's replyLock; the other readers take no lock themselves.
 * ReplyLockHolder keeps that same lock busy, so that a test can see what happens to code that has
 * to wait for it.
 */
#pragma once

#include "engine/Station.h"

#include <thread>

/** Lets tests run the station's steps on their own thread, and look at its queue, buffers and
    held devices.
*/
class StationTestAccess
{
public:
    static bool findFootswitch (Station& s)                           { return s.findFootswitch(); }
    static bool lookAgain (Station& s)                                { return s.lookAgain(); }
    /* The caller supplies the time, so a test can ask about a later moment without waiting for it. */
    static bool isSecondLookDue (const Station& s, juce::uint32 now)  { return s.isSecondLookDue (now); }
    static void closePorts (Station& s)                               { s.closePorts(); }
    static void runSetup (Station& s)                                 { s.runSetup(); }
    static bool sendMessage (Station& s, const juce::String& text)    { return s.sendMessage (text); }
    static void clearReplies (Station& s)                             { s.clearReplies(); }
    static bool portOpenFailed (const Station& s)                     { return s.portOpenFailed; }

    static bool waitForReply (Station& s, const Bytes& prefix, size_t minLength, int timeoutMs, Bytes* reply)
    {
        return s.waitForReply (prefix, minLength, timeoutMs, reply);
    }

    struct Queued
    {
        juce::String sourceId;
        Bytes bytes;

        bool operator== (const Queued& other) const   { return sourceId == other.sourceId && bytes == other.bytes; }

        /* Google Test finds this by argument-dependent lookup when a comparison fails. Bytes f0
           and 7e from in-1 print as "in-1: f0 7e". */
        friend void PrintTo (const Queued& q, std::ostream* os)
        {
            *os << q.sourceId << ": " << juce::String::toHexString (q.bytes.data(), (int) q.bytes.size());
        }
    };

    static std::vector<Queued> queuedReplies (Station& s)
    {
        const juce::ScopedLock sl (s.replyLock);
        std::vector<Queued> result;

        for (auto& r : s.replies)
            result.push_back ({ r.sourceId, r.bytes });

        return result;
    }

    /** Holds the station's reply lock on a thread of its own, as the station does while it
        works on its queue, until release() or destruction.
    */
    class ReplyLockHolder
    {
    public:
        explicit ReplyLockHolder (Station& s)
            : holder ([this, &s]
              {
                  /* Held for at most 2 seconds even if release() is not called, so a forgotten
                     release cannot hang the test. */
                  const juce::ScopedLock sl (s.replyLock);
                  taken.signal();
                  released.wait (2000);
              })
        {
            /* Keeps the constructor from returning before the other thread has the lock, for up to
               2 seconds. */
            taken.wait (2000);
        }

        ~ReplyLockHolder()
        {
            release();
            holder.join();
        }

        /* Only wakes the holder and does not wait for the lock to be free; the destructor's join
           does. The event stays signalled until a wait uses it up, so a release that comes early
           is not lost and a second one does no harm. */
        void release()   { released.signal(); }

    private:
        /* Both events must be declared before the thread, which uses them as soon as it is
           constructed. */
        juce::WaitableEvent taken, released;
        std::thread holder;
    };

    static std::map<juce::String, Bytes> partialMessages (Station& s)
    {
        const juce::ScopedLock sl (s.replyLock);
        return s.partialMessages;
    }

    static juce::StringArray openInputIds (const Station& s)
    {
        juce::StringArray ids;

        /* Walks the station's own list, so no other thread may be opening or closing inputs
           meanwhile. */
        for (auto& input : s.openInputs)
            ids.add (input->getIdentifier());

        return ids;
    }

    static bool hasOutput (const Station& s)                      { return s.output != nullptr; }
    static juce::String footswitchOutputId (const Station& s)     { return s.footswitchOutputId; }
    static juce::String footswitchInputId (const Station& s)      { return s.footswitchInputId; }
    static juce::StringArray lookedAtOutputs (const Station& s)   { return s.lookedAtOutputs; }
    static void setFootswitchInputId (Station& s, const juce::String& id) { s.footswitchInputId = id; }

    static void setStatus (Station& s, const StationStatus& status)
    {
        s.setStatus (status.state, status.title, status.detail, status.progress);
    }
};
