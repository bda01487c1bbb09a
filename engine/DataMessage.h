#pragma once

#include "HexText.h"

#include <map>

/** Footswitch setting address -> byte value (0..255). */
using SettingMap = std::map<int, int>;

/** The settings that a read reply or write message carries, keyed by setting address.

    A message shorter than 20 bytes gives an empty map; a payload that ends early gives only the
    addresses it reaches. The check byte is neither decoded nor verified.
*/
SettingMap decodeSettingData (const Bytes& message);

/** Builds a data message (read request, read reply or write) as lowercase hexadecimal text:
    header, address and count in 7-bit groups, the data and its check byte packed 8-into-7, F7.
*/
juce::String buildDataMessage (juce::uint8 command, juce::uint8 byte4, int address, int count, const Bytes& data);
