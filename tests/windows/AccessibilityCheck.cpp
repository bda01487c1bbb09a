/*
    Reads the program's window as Narrator or NVDA are given it on Windows: through the UI
    Automation provider that JUCE builds for the main component, in-process, through the COM
    interfaces that UI Automation calls, so that no UI Automation client stands between the
    check and the provider. Prints the tree it reads and each difference from what the window
    shows, and exits with 1 if there is one.

    It opens the program's own window, reads the notice, presses the button through its Invoke
    pattern, waits for the status's title to become the group's name, and reads a setup's
    progress as the group's value.
*/

#include "UiaProviderElement.h"

#include "app/FootswitchSetupApp.h"
#include "tests/support/MainComponentTestAccess.h"

#include <iostream>

namespace
{
    /** The window's texts, as the program shows them. */
    namespace Expected
    {
        const char* const windowName   = "Brenvo Footswitch Setup";
        const char* const noticeName   = "Before you start";
        const char* const noticeText   = "Please close any other software that uses Bluetooth first, so nothing else talks to "
                                         "the footswitch while it is being set up: Bt Midi Connector, Brenvo Suite, "
                                         "Gig Performer or any other music software that uses Bluetooth. "
                                         "You can open them again when setup is finished.";
        const char* const buttonName   = "I've closed them - continue";
        const char* const plugInTitle  = "Plug in your footswitch";
        const char* const plugInText   = "Connect it to this unit with a USB cable. Setup starts automatically.";
        const char* const writingTitle = "Setting up your footswitch...";
        const char* const writingText  = "Please don't unplug it.";
        const char* const halfWayValue = "17 of 34";
    }

    void print (const juce::String& line)
    {
        std::cout << line.toStdString() << std::endl;
    }

    juce::String quoted (const juce::String& text)
    {
        return "\"" + text + "\"";
    }

    juce::String controlTypeName (long controlType)
    {
        switch (controlType)
        {
            case UiaControlType::button: return "button";
            case UiaControlType::group:  return "group";
            case UiaControlType::window: return "window";
            default:                     return "control type " + juce::String (controlType);
        }
    }

    /** Prints an element and its descendants as a screen reader is given them. */
    void printTree (const UiaProviderElement& element, int depth = 0)
    {
        const auto indent = juce::String::repeatedString ("    ", depth);

        print (indent + controlTypeName (element.getControlType()) + " " + quoted (element.getName()));

        if (const auto description = element.getFullDescription(); description.isNotEmpty())
            print (indent + "  description: " + quoted (description));

        if (element.hasPattern (UIA_ValuePatternId))
            print (indent + "  value: " + quoted (element.getValue()));

        if (element.hasPattern (UIA_InvokePatternId))
            print (indent + "  Invoke pattern");

        if (element.hasKeyboardFocus())
            print (indent + "  has the keyboard focus");

        for (const auto& child : element.getChildren())
            printTree (child, depth + 1);
    }

    /** Counts the differences from what was expected and prints each. */
    class Differences
    {
    public:
        void expect (bool condition, const juce::String& what)
        {
            if (! condition)
                add (what);
        }

        void expectText (const juce::String& actual, const juce::String& expected, const juce::String& what)
        {
            if (actual != expected)
                add (what + " is " + quoted (actual) + ", expected " + quoted (expected));
        }

        void add (const juce::String& what)
        {
            print ("FAIL: " + what);
            ++count;
        }

        int getCount() const   { return count; }

    private:
        int count = 0;
    };
}

//==============================================================================
/**
    The check itself, run on the message thread one step per tick: the notice, the press, then,
    once the status's title has reached the provider, the status and a setup's progress.
*/
class ProviderCheck final : private juce::Timer
{
public:
    ProviderCheck (MainComponent& contentToCheck, std::function<void (int differences)> whenDone)
        : content (contentToCheck), onDone (std::move (whenDone))
    {
        startTimer (50);
    }

private:
    void timerCallback() override
    {
        const auto waited = juce::Time::getMillisecondCounter() - stepStart;

        if (! pressed)
        {
            // The window passes the focus to the button once it is active, which it is told a
            // moment after it opens.
            if (! buttonElement().hasKeyboardFocus() && waited < waitMs)
                return;

            checkNotice();
            pressContinue();
            return;
        }

        if (mainElement().getName() != Expected::plugInTitle && waited < waitMs)
            return;

        stopTimer();
        checkStatus();
        checkProgress();
        onDone (differences.getCount());
    }

    /** The provider that JUCE builds for the main component, as UI Automation receives it. */
    UiaProviderElement mainElement() const
    {
        auto* handler = content.getAccessibilityHandler();

        if (handler == nullptr)
            return {};

        // JUCE's Windows element is a COM object whose first base is IRawElementProviderSimple,
        // so its address is that of its IUnknown.
        return UiaProviderElement (reinterpret_cast<IUnknown*> (handler->getNativeImplementation()));
    }

    /** The button, the window's second child while the notice is up. */
    UiaProviderElement buttonElement() const
    {
        const auto windowChildren = mainElement().navigate (NavigateDirection_Parent).getChildren();
        return windowChildren.size() == 2 ? windowChildren[1] : UiaProviderElement();
    }

    void checkNotice()
    {
        const auto group = mainElement();

        if (! group.exists())
        {
            differences.add ("the main component has no UI Automation provider");
            return;
        }

        const auto window = group.navigate (NavigateDirection_Parent);
        print ("The window, as a screen reader is given it:");
        printTree (window);

        differences.expectText (window.getName(), Expected::windowName, "the window's name");
        differences.expect (window.getControlType() == UiaControlType::window,
                            "the window's control type is " + controlTypeName (window.getControlType()));

        differences.expect (group.getControlType() == UiaControlType::group,
                            "the main component's control type is " + controlTypeName (group.getControlType()));
        differences.expectText (group.getName(), Expected::noticeName, "the group's name");
        differences.expectText (group.getFullDescription(), Expected::noticeText, "the group's full description");
        differences.expectText (group.getValue(), {}, "the group's value before a setup");
        differences.expect (! group.hasPattern (UIA_InvokePatternId), "the group has an Invoke pattern");

        // JUCE gives a window all the focusable components within it as its children, in the
        // order of the keyboard focus: the main component, then its button.
        const auto windowChildren = window.getChildren();
        differences.expect (windowChildren.size() == 2,
                            "the window has " + juce::String ((int) windowChildren.size())
                                + " children, expected the group and the button");

        if (windowChildren.size() != 2)
            return;

        differences.expect (windowChildren[0].isSameElementAs (group), "the window's first child is not the main component");

        const auto& button = windowChildren[1];
        differences.expect (button.getControlType() == UiaControlType::button,
                            "the button's control type is " + controlTypeName (button.getControlType()));
        differences.expectText (button.getName(), Expected::buttonName, "the button's name");
        differences.expect (button.hasPattern (UIA_InvokePatternId), "the button has no Invoke pattern");
        differences.expect (button.hasKeyboardFocus(), "the button has not the keyboard focus");
        differences.expect (button.getChildren().empty(), "the button has children");
    }

    void pressContinue()
    {
        pressed = true;
        stepStart = juce::Time::getMillisecondCounter();

        if (! buttonElement().invoke())
        {
            differences.add ("the button could not be pressed through its Invoke pattern");
            return;
        }

        print ("Pressed the button through its Invoke pattern.");
    }

    void checkStatus()
    {
        const auto group = mainElement();
        const auto window = group.navigate (NavigateDirection_Parent);
        print ("After the press:");
        printTree (window);

        differences.expectText (group.getName(), Expected::plugInTitle, "the group's name after the press");
        differences.expectText (group.getFullDescription(), Expected::plugInText, "the group's description after the press");
        differences.expectText (group.getValue(), {}, "the group's value while no footswitch is plugged in");

        const auto windowChildren = window.getChildren();
        differences.expect (windowChildren.size() == 1 && windowChildren.front().isSameElementAs (group),
                            "the window's children are not the group alone: the pressed button is still there");
    }

    /** A status as the engine publishes it half-way through the writes, read before the next
        tick brings the engine's own status back.
    */
    void checkProgress()
    {
        MainComponentTestAccess::setStatus (content, stationStatus (StationState::Busy, 0.5f,
                                                                    Expected::writingTitle,
                                                                    Expected::writingText));
        const auto group = mainElement();
        print ("Half-way through the writes:");
        printTree (group);

        differences.expectText (group.getName(), Expected::writingTitle, "the group's name while writing");
        differences.expectText (group.getFullDescription(), Expected::writingText, "the group's description while writing");
        differences.expectText (group.getValue(), Expected::halfWayValue, "the group's value half-way");
    }

    // The focus and the new status come within a tick or two; this only bounds a check that
    // would otherwise never end.
    static constexpr juce::uint32 waitMs = 30000;

    MainComponent& content;
    std::function<void (int)> onDone;
    Differences differences;
    bool pressed = false;
    juce::uint32 stepStart = juce::Time::getMillisecondCounter();
};

//==============================================================================
/** Opens the program's window and runs the check on it. */
class AccessibilityCheckApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override      { return "Footswitch Accessibility Check"; }
    const juce::String getApplicationVersion() override   { return "1.0.7"; }
    bool moreThanOneInstanceAllowed() override            { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<FootswitchSetupApp::Window>();
        auto* content = dynamic_cast<MainComponent*> (window->getContentComponent());

        if (content == nullptr)
        {
            print ("FAIL: the window's content is not the main component");
            setApplicationReturnValue (1);
            quit();
            return;
        }

        check = std::make_unique<ProviderCheck> (*content, [this] (int differences)
        {
            print (differences == 0 ? juce::String ("PASS: the provider gives what the window shows")
                                    : juce::String (differences) + " differences");
            setApplicationReturnValue (differences == 0 ? 0 : 1);
            quit();
        });
    }

    void shutdown() override
    {
        check = nullptr;
        window = nullptr;
    }

    void systemRequestedQuit() override   { quit(); }

private:
    std::unique_ptr<FootswitchSetupApp::Window> window;
    std::unique_ptr<ProviderCheck> check;
};

START_JUCE_APPLICATION (AccessibilityCheckApp)
