/*
 * Keeps the SysEx begun so far between calls to add, while other messages pass straight through.
 */
#include "MessageJoiner.h"

std::vector<MessageJoiner::Bytes> MessageJoiner::add (const Bytes& eventBytes)
{
    std::vector<Bytes> messages;

    if (eventBytes.empty())
        return messages;

    const auto first = eventBytes.front();

    if (first == 0xf0)
    {
        sysEx = eventBytes;
        inSysEx = true;
    }
    else if (first < 0x80 || first == 0xf7)
    {
        if (! inSysEx)
            return messages;

        sysEx.insert (sysEx.end(), eventBytes.begin(), eventBytes.end());
    }
    else
    {
        if (first < 0xf8)
            inSysEx = false;

        messages.push_back (eventBytes);
        return messages;
    }

    // Just the last byte is tested: F0 01 and then 02 F7 give F0 01 02 F7 on the second call.
    if (sysEx.back() == 0xf7)
    {
        messages.push_back (sysEx);
        inSysEx = false;
    }

    return messages;
}
