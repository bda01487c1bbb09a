#pragma once

#include <juce_core/juce_core.h>

/** Every message the program sends to the footswitch and every reply prefix it recognises,
    as lowercase hexadecimal text from F0 to F7. Immutable, so any thread may read it.
*/
namespace FootswitchMessages
{
    constexpr const char* probeMessage     = "f0003245000000407ff7";
    constexpr const char* probeReplyPrefix = "f0003245";

    /** Setting addresses 0 to 1008, then 1009 to 1857. */
    constexpr const char* readRequests[] = { "f000320d410000000200000000107e00000700f7",
                                             "f000320d410000000271070000106a00003301f7" };

    constexpr const char* readReplyPrefix  = "f000320d49";
    constexpr const char* writeAckPrefix   = "f000320108";

    constexpr int numProgrammeSteps = 34;

    /** The 34 write messages, in sending order, repeats included. Built from the programme's
        table on first use; safe to call from any thread.
    */
    const juce::StringArray& programmeMessages();

    /** The read replies of a footswitch that holds the programme, one for each read request:
        the programme's final value at every address asked for, 00 where it writes nothing.
        Derived from the programme on first use; safe to call from any thread.
    */
    const juce::StringArray& expectedReplies();
}
