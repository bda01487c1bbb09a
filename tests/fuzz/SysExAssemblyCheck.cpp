#include "FuzzChecks.h"
#include "SysExScript.h"

#include "StationTestAccess.h"

#include <algorithm>

namespace
{
    using Queued = StationTestAccess::Queued;

    /** A computer without MIDI ports: the station is only fed through receiveMidi. */
    class NoMidiDevices final : public MidiDevices
    {
    public:
        juce::Array<juce::MidiDeviceInfo> getAvailableInputs() override                   { return {}; }
        juce::Array<juce::MidiDeviceInfo> getAvailableOutputs() override                  { return {}; }
        std::unique_ptr<Input> openInput (const juce::String&, Receiver&) override           { return nullptr; }
        std::unique_ptr<Output> openOutput (const juce::String&) override                 { return nullptr; }
    };

    std::string describe (const Queued& message)
    {
        return (message.sourceId + ": "
                + juce::String::toHexString (message.bytes.data(), (int) message.bytes.size())).toStdString();
    }

    std::string describe (const std::vector<Queued>& messages)
    {
        std::string text;

        for (const auto& message : messages)
            text += "\n  " + describe (message);

        return messages.empty() ? "\n  (nothing)" : text;
    }

    /** The assembly rule, kept apart from the station's, byte by byte as on a MIDI cable:
        real-time bytes (F8 to FF) are left out wherever they come; F0 starts a message afresh;
        a data byte joins an unfinished message; F7 completes one; any other status byte ends
        it unfinished, and so does a piece that does not end where a message may end (the
        station sees pieces, not bytes, so a piece with F7 before its last byte is dropped
        whole). At most maxQueuedMessagesPerInput complete messages of each input wait; that
        input's oldest go first.
    */
    class AssemblyModel
    {
    public:
        void receive (const juce::String& input, const Bytes& piece)
        {
            Bytes bytes;

            for (auto b : piece)
                if (b < 0xf8)
                    bytes.push_back (b);

            if (bytes.empty())
                return;

            auto& message = unfinished[input];

            for (size_t i = 0; i < bytes.size(); ++i)
            {
                const auto b = bytes[i];
                const bool last = i + 1 == bytes.size();

                if (b == 0xf0 && i == 0)
                {
                    message = { b };
                }
                else if (b < 0x80 || (b == 0xf7 && last))
                {
                    if (message.empty())
                        return;

                    message.push_back (b);
                }
                else
                {
                    message.clear();
                    return;
                }
            }

            if (message.size() > Station::maxMessageSize)
            {
                message.clear();
                return;
            }

            if (! message.empty() && message.back() == 0xf7)
            {
                const auto fromThisInput = [&] (const Queued& q) { return q.sourceId == input; };

                if ((size_t) std::count_if (complete.begin(), complete.end(), fromThisInput) == Station::maxQueuedMessagesPerInput)
                    complete.erase (std::find_if (complete.begin(), complete.end(), fromThisInput));

                complete.push_back ({ input, message });
                message.clear();
            }
        }

        void clear()
        {
            unfinished.clear();
            complete.clear();
        }

        std::map<juce::String, Bytes> unfinished;
        std::vector<Queued> complete;
    };

    bool isKnownInput (const juce::String& id)
    {
        for (int input = 0; input < SysExScript::numInputs; ++input)
            if (id == SysExScript::inputId (input))
                return true;

        return false;
    }
}

std::string FuzzChecks::checkSysExAssembly (const std::uint8_t* data, std::size_t size)
{
    NoMidiDevices devices;
    Station station (devices);
    AssemblyModel model;

    // MidiMessage copies its bytes with memcpy, which must never be given a null pointer.
    static const juce::uint8 noBytes[1] = {};

    for (const auto& step : SysExScript::read (data, size))
    {
        if (step.clear)
        {
            StationTestAccess::clearReplies (station);
            model.clear();
            continue;
        }

        const auto id = SysExScript::inputId (step.input);
        const auto* bytes = step.piece.empty() ? noBytes : step.piece.data();
        station.receiveMidi (id, juce::MidiMessage (bytes, (int) step.piece.size()));
        model.receive (id, step.piece);
    }

    const auto queued = StationTestAccess::queuedReplies (station);

    for (const auto& message : queued)
    {
        if (message.bytes.size() < 2 || message.bytes.front() != 0xf0 || message.bytes.back() != 0xf7)
            return "a queued message is not a whole F0 ... F7 message: " + describe (message);

        if (! isKnownInput (message.sourceId))
            return "a queued message names no input that delivered anything: " + describe (message);
    }

    if (queued != model.complete)
        return "the queue holds" + describe (queued) + "\nbut the pieces form" + describe (model.complete);

    for (const auto& [id, unfinished] : StationTestAccess::partialMessages (station))
    {
        const auto expected = model.unfinished.find (id);
        const auto expectedBytes = expected != model.unfinished.end() ? expected->second : Bytes();

        if (unfinished != expectedBytes)
            return "the unfinished message of " + id.toStdString() + " is "
                   + describe (Queued { id, unfinished }) + " but should be "
                   + describe (Queued { id, expectedBytes });
    }

    return {};
}
