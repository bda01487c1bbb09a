#pragma once

#include "HexText.h"

#include <map>

/** Footswitch setting address -> byte value (0..255). */
using SettingMap = std::map<int, int>;

/** The fixed parts of the footswitch's data messages (read requests, read replies and writes).

    Layout: F0 00 32, command, byte 4, number of carried bytes / 16, 00 00 02, the setting
    address and then the byte count x 16, each as four 7-bit groups (least significant first),
    the packed payload (the carried bytes and a check byte, 8 bits into 7), F7.
*/
namespace DataMessageLayout
{
    constexpr juce::uint8 header[] = { 0xf0, 0x00, 0x32 };
    constexpr juce::uint8 fixedBytes6To8[] = { 0x00, 0x00, 0x02 };
    constexpr juce::uint8 end = 0xf7;

    // Byte 3.
    constexpr juce::uint8 readCommand  = 0x0d;
    constexpr juce::uint8 writeCommand = 0x09;

    // Byte 4: 41 in read requests and block writes, 49 in read replies and single-byte writes.
    constexpr juce::uint8 requestOrBlockWrite = 0x41;
    constexpr juce::uint8 replyOrSingleWrite  = 0x49;

    constexpr int commandIndex = 3;
    constexpr int addressIndex = 9;
    constexpr int countIndex   = 13;
    constexpr int payloadIndex = 17;

    /** A read request, the shortest data message: 17 bytes up to the count, the check byte packed
        into two payload bytes, and F7.
    */
    constexpr int minimumLength = 20;

    /** The count field holds the byte count shifted left by this much. */
    constexpr int countShift = 4;

    constexpr int bitsPerGroup = 7;
    constexpr int groupsPerNumber = 4;

    /** The check byte makes (this + address bytes + count bytes + data bytes + check) a multiple of 256. */
    constexpr int checkSumStart = 5;
}

/** The setting address in bytes 9 to 12 of a data message, read as decodeSettingData reads it.
    Gives 0 for a message shorter than DataMessageLayout::minimumLength.
*/
int dataMessageAddress (const Bytes& message);

/** The byte count in bytes 13 to 16 of a data message (the field divided by 16), read as
    decodeSettingData reads it. Gives 0 for a message shorter than DataMessageLayout::minimumLength.
*/
int dataMessageCount (const Bytes& message);

/** The settings that a read reply or write message carries, keyed by setting address.

    A message shorter than 20 bytes gives an empty map; a payload that ends early gives only the
    addresses it reaches. The check byte is neither decoded nor verified, and the command byte is
    not looked at.
*/
SettingMap decodeSettingData (const Bytes& message);

/** Builds a data message (read request, read reply or write) as lowercase hexadecimal text:
    header, address and count in 7-bit groups, the data and its check byte packed 8-into-7, F7.

    count is the number of bytes asked for in a read request (data then empty), and the number of
    data bytes in a reply or a write.
*/
juce::String buildDataMessage (juce::uint8 command, juce::uint8 byte4, int address, int count, const Bytes& data);
