/*
 * Turns a fixed table of 34 writes into the messages and the memory contents that tests compare
 * against. A row lists just its non-zero bytes; dataOf expands it to a full block for both the
 * message builder and the memory replay. Messages are framed by the simulated footswitch's codec,
 * while the final memory is worked out by plain copying. Row order matters, because later rows
 * overwrite addresses that earlier ones wrote.
 */
#include "ReferenceProgramme.h"

#include "SimulatedFootswitchCodec.h"
#include "SimulatedFootswitchCore.h"

namespace ReferenceProgramme
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The last two columns, the length and the closing bytes, play no part in building a message
    // here, so they can check one independently. A row's position is its step number, and numSteps
    // must match the number of rows.
    const std::vector<Step>& getSteps()
    {
        static const std::vector<Step> steps
        {
            { 0x49,   12,   1, {},                                             21, { 0x5c, 0x03 } },   //  0
            { 0x41,  658,  80, { { 0, 0x01 } },                               111, { 0x30, 0x01 } },   //  1
            { 0x41,  658,  80, { { 0, 0x01 }, { 2, 0x15 }, { 3, 0x7f } },     111, { 0x10, 0x08 } },   //  2
            { 0x49,    0,   1, { { 0, 0x09 } },                                21, { 0x62, 0x03 } },   //  3
            { 0x49,   13,   1, { { 0, 0x04 } },                                21, { 0x52, 0x03 } },   //  4
            { 0x41,   14,  80, { { 0, 0x01 } },                               111, { 0x60, 0x09 } },   //  5
            { 0x41,  818, 128, {},                                            166, { 0x18, 0x02 } },   //  6
            { 0x41,   14,  80, { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x18 }, { 4, 0x7f } }, 111, { 0x20, 0x00 } },   //  7
            { 0x41,  818, 128, {},                                            166, { 0x18, 0x02 } },   //  8
            { 0x41,   94,  80, { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x28 }, { 4, 0x28 } }, 111, { 0x50, 0x0f } },   //  9
            { 0x41, 1330, 128, {},                                            166, { 0x10, 0x02 } },   // 10
            { 0x49,  174,   1, { { 0, 0x04 } },                                21, { 0x10, 0x01 } },   // 11
            { 0x41,  175,  80, { { 0, 0x01 } },                               111, { 0x58, 0x0f } },   // 12
            { 0x41,  946, 128, {},                                            166, { 0x18, 0x06 } },   // 13
            { 0x41,  175,  80, { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x19 }, { 4, 0x7f } }, 111, { 0x10, 0x06 } },   // 14
            { 0x41,  946, 128, {},                                            166, { 0x18, 0x06 } },   // 15
            { 0x41,  255,  80, { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x29 }, { 4, 0x29 } }, 111, { 0x38, 0x05 } },   // 16
            { 0x41, 1458, 128, {},                                            166, { 0x10, 0x06 } },   // 17
            { 0x49,  335,   1, { { 0, 0x04 } },                                21, { 0x4c, 0x02 } },   // 18
            { 0x41,  336,  80, { { 0, 0x01 } },                               111, { 0x48, 0x05 } },   // 19
            { 0x41, 1074, 128, {},                                            166, { 0x14, 0x02 } },   // 20
            { 0x41,  336,  80, { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x1a }, { 4, 0x7f } }, 111, { 0x78, 0x0b } },   // 21
            { 0x41, 1074, 128, {},                                            166, { 0x14, 0x02 } },   // 22
            { 0x41,  416,  80, { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x2a }, { 4, 0x2a } }, 111, { 0x18, 0x0b } },   // 23
            { 0x41, 1586, 128, {},                                            166, { 0x0c, 0x02 } },   // 24
            { 0x41,  497,  80, { { 0, 0x01 } },                               111, { 0x40, 0x0b } },   // 25
            { 0x41, 1202, 128, {},                                            166, { 0x14, 0x06 } },   // 26
            { 0x41,  497,  80, { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x1b }, { 4, 0x7f } }, 111, { 0x68, 0x01 } },   // 27
            { 0x41, 1202, 128, {},                                            166, { 0x14, 0x06 } },   // 28
            { 0x49,  496,   1, { { 0, 0x04 } },                                21, { 0x0a, 0x00 } },   // 29
            { 0x41,  497,  80, { { 0, 0x01 }, { 2, 0x01 }, { 3, 0x1b }, { 4, 0x7f } }, 111, { 0x68, 0x01 } },   // 30
            { 0x41, 1202, 128, {},                                            166, { 0x14, 0x06 } },   // 31
            { 0x41,  577,  80, { { 0, 0x01 }, { 2, 0x02 }, { 3, 0x2b }, { 4, 0x2b } }, 111, { 0x78, 0x00 } },   // 32
            { 0x41, 1714, 128, {},                                            166, { 0x0c, 0x06 } },   // 33
        };

        return steps;
    }

    namespace
    {
        // Starts from numBytes zeros and sets the listed offsets, which must stay below numBytes
        // because nothing checks them. Step 2 gives 80 bytes with 0x01 at 0, 0x15 at 2 and 0x7f at
        // 3; the empty list of step 6 gives 128 zeros.
        Bytes dataOf (const Step& step)
        {
            Bytes data ((size_t) step.numBytes, 0);

            for (auto& [offset, value] : step.nonZero)
                data[(size_t) offset] = value;

            return data;
        }
    }

    Bytes buildMessage (int step)
    {
        // The index is not checked, so step must be 0 to 33.
        const auto& row = getSteps()[(size_t) step];
        return SimulatedFootswitchCodec::build (SimulatedFootswitchCodec::writeCommand, row.kind,
                                                row.address, row.numBytes, dataOf (row));
    }

    std::vector<Bytes> buildAllMessages()
    {
        std::vector<Bytes> messages;

        for (int step = 0; step < numSteps; ++step)
            messages.push_back (buildMessage (step));

        return messages;
    }

    Bytes finalMemory()
    {
        // The highest write is step 33, 128 bytes from address 1714, so memorySize must be at
        // least 1842 for the copies below to stay inside.
        Bytes memory ((size_t) SimulatedFootswitchCore::memorySize, 0);

        // Step 5 writes 0x01 at address 14 and zeros up to 93; step 7 then writes the same 80
        // bytes with 0x18 at 17 and 0x7f at 18. Replayed the other way round, those values would
        // be lost.
        for (auto& row : getSteps())
        {
            const auto data = dataOf (row);
            std::copy (data.begin(), data.end(), memory.begin() + row.address);
        }

        return memory;
    }
}
