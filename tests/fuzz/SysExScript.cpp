/*
 * Converts between fuzz bytes and steps: read accepts any bytes, while write needs pieces that fit
 * a one-byte length.
 */
#include "SysExScript.h"

std::vector<SysExScript::Step> SysExScript::read (const juce::uint8* data, size_t size)
{
    std::vector<Step> steps;
    size_t i = 0;

    while (i < size)
    {
        Step step;
        const auto control = data[i++];

        // Tested before the modulo, since 255 % 3 is 0 and would name input 0.
        if (control == clearStep)
        {
            step.clear = true;
        }
        else
        {
            step.input = control % numInputs;
            const auto length = i < size ? (size_t) data[i++] : 0;
            // A length of 5 with 2 bytes left gives a piece of 2.
            const auto end = juce::jmin (size, i + length);
            step.piece.assign (data + i, data + end);
            i = end;
        }

        steps.push_back (std::move (step));
    }

    return steps;
}

SysExScript::Bytes SysExScript::write (const std::vector<Step>& steps)
{
    Bytes script;

    for (const auto& step : steps)
    {
        if (step.clear)
        {
            script.push_back (clearStep);
            continue;
        }

        // A size of 256 would be stored as length 0, and read would take the piece's bytes for
        // further steps.
        jassert (step.piece.size() <= maxPieceSize);
        script.push_back ((juce::uint8) step.input);
        script.push_back ((juce::uint8) step.piece.size());
        script.insert (script.end(), step.piece.begin(), step.piece.end());
    }

    return script;
}

juce::String SysExScript::inputId (int input)
{
    // The first identifier ends the second and begins the third.
    static const char* const ids[numInputs] = { "20-0", "120-0", "20-01" };
    return ids[input];
}
