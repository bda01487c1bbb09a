#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    A TextButton that the keyboard presses with Space as well as with Return, as it presses a
    focused button on Windows. JUCE's Button answers Return only.
*/
class KeyboardTextButton final : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    bool keyPressed (const juce::KeyPress& key) override
    {
        if (isEnabled() && key.isKeyCode (juce::KeyPress::spaceKey))
        {
            triggerClick();
            return true;
        }

        return juce::TextButton::keyPressed (key);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardTextButton)
};
