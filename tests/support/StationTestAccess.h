#pragma once

#include "engine/Station.h"

#include <thread>

/** Lets tests look at the station's queue, buffers and held devices. */
class StationTestAccess
{
public:
    struct Queued
    {
        juce::String sourceId;
        Bytes bytes;

        bool operator== (const Queued& other) const   { return sourceId == other.sourceId && bytes == other.bytes; }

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
                  const juce::ScopedLock sl (s.replyLock);
                  taken.signal();
                  released.wait (2000);
              })
        {
            taken.wait (2000);
        }

        ~ReplyLockHolder()
        {
            release();
            holder.join();
        }

        void release()   { released.signal(); }

    private:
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

        for (auto& input : s.openInputs)
            ids.add (input->getIdentifier());

        return ids;
    }

    static bool hasOutput (const Station& s)                      { return s.output != nullptr; }
    static juce::String footswitchOutputId (const Station& s)     { return s.footswitchOutputId; }
    static juce::String footswitchInputId (const Station& s)      { return s.footswitchInputId; }
    static void setFootswitchInputId (Station& s, const juce::String& id) { s.footswitchInputId = id; }

    static void setStatus (Station& s, const StationStatus& status)
    {
        s.setStatus (status.state, status.title, status.detail, status.progress);
    }
};
