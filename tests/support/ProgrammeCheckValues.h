#pragma once

#include <map>

/** The programme's published check values, typed in from the protocol's documentation rather
    than taken from any code: the non-zero value that the programme leaves at each address.
    Every other address it writes ends at 0.
*/
namespace ProgrammeCheckValues
{
    inline const std::map<int, int> nonZeroFinalValues
    {
        { 0, 0x09 },   { 13, 0x04 },  { 14, 0x01 },  { 16, 0x01 },  { 17, 0x18 },  { 18, 0x7f },
        { 94, 0x01 },  { 96, 0x02 },  { 97, 0x28 },  { 98, 0x28 },  { 174, 0x04 }, { 175, 0x01 },
        { 177, 0x01 }, { 178, 0x19 }, { 179, 0x7f }, { 255, 0x01 }, { 257, 0x02 }, { 258, 0x29 },
        { 259, 0x29 }, { 335, 0x04 }, { 336, 0x01 }, { 338, 0x01 }, { 339, 0x1a }, { 340, 0x7f },
        { 416, 0x01 }, { 418, 0x02 }, { 419, 0x2a }, { 420, 0x2a }, { 496, 0x04 }, { 497, 0x01 },
        { 499, 0x01 }, { 500, 0x1b }, { 501, 0x7f }, { 577, 0x01 }, { 579, 0x02 }, { 580, 0x2b },
        { 581, 0x2b }, { 658, 0x01 }, { 660, 0x15 }, { 661, 0x7f }
    };
}
