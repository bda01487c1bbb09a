#include "FuzzChecks.h"

#include "engine/DataMessage.h"

namespace
{
    /** Bytes 9 to 12 or 13 to 16: four 7-bit groups, least significant first, used unmasked. */
    long long readNumber (const std::vector<juce::uint8>& message, std::size_t index)
    {
        return (long long) message[index]
             + (long long) message[index + 1] * 128
             + (long long) message[index + 2] * 16384
             + (long long) message[index + 3] * 2097152;
    }

    /** Bit n of the payload stream: bit n % 7 of the low 7 bits of payload byte n / 7. */
    int payloadBit (const std::vector<juce::uint8>& message, long long n)
    {
        return ((message[(std::size_t) (17 + n / 7)] & 0x7f) >> (n % 7)) & 1;
    }

    /** What the message carries, read bit by bit: entry k is bits 8k to 8k + 7 of the payload,
        for as many entries as the count asks and the payload bytes up to L - 3 can fill. The
        last payload byte, which always holds part of the check byte, is never read.
    */
    SettingMap readSettings (const std::vector<juce::uint8>& message)
    {
        SettingMap settings;

        if (message.size() < 20)
            return settings;

        const auto address = readNumber (message, 9);
        const auto count = readNumber (message, 13) / 16;
        const auto payloadBytes = (long long) message.size() - 19;
        const auto entries = juce::jmin (count, payloadBytes * 7 / 8);

        for (long long k = 0; k < entries; ++k)
        {
            int value = 0;

            for (int bit = 0; bit < 8; ++bit)
                value |= payloadBit (message, 8 * k + bit) << bit;

            settings[(int) (address + k)] = value;
        }

        return settings;
    }

    std::string describe (const SettingMap& settings)
    {
        if (settings.empty())
            return "no entries";

        return std::to_string (settings.size()) + " entries, " + std::to_string (settings.begin()->first)
               + " to " + std::to_string (settings.rbegin()->first);
    }
}

std::string FuzzChecks::checkSettingData (const std::uint8_t* data, std::size_t size)
{
    // Exactly as long as the input, so that a read past the message lands outside the allocation.
    const std::vector<juce::uint8> message (data, data + size);
    const auto settings = decodeSettingData (message);

    if (message.size() >= 20)
    {
        const auto first = readNumber (message, 9);
        const auto last = first + readNumber (message, 13) / 16 - 1;

        for (const auto& [address, value] : settings)
        {
            if (address < first || address > last)
                return "address " + std::to_string (address) + " lies outside the message's range "
                       + std::to_string (first) + " to " + std::to_string (last);

            if (value < 0 || value > 255)
                return "address " + std::to_string (address) + " holds " + std::to_string (value)
                       + ", which is no byte";
        }
    }

    const auto expected = readSettings (message);

    if (settings != expected)
        return "decodeSettingData gives " + describe (settings) + " but the payload holds " + describe (expected)
               + (settings.size() == expected.size() ? " (different values)" : "");

    return {};
}
