/*
 * Runs the program around one window: initialise makes it, shutdown deletes it, and its close
 * button goes through systemRequestedQuit to quit. On Linux initialise first takes a lock of the
 * user's own, and quits without making a window when another copy holds it.
 */
#pragma once

#include "VBlankFallback.h"
#include "ui/WindowLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
 #include "UserInstanceLock.h"
 #include "ui/accessibility/AtspiBridge.h"
#endif

/** The application: one window, a single instance, no command line. */
class FootswitchSetupApp final : public juce::JUCEApplication
{
public:
    FootswitchSetupApp() = default;
    ~FootswitchSetupApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** The one window; its content is the MainComponent. */
    class Window final : public juce::DocumentWindow
    {
    public:
        Window();
        ~Window() override;

        void closeButtonPressed() override;

    private:
        WindowLookAndFeel lookAndFeel;

       #if JUCE_WINDOWS
        VBlankFallback vBlankFallback { *this };
       #endif

       #if JUCE_LINUX
        AtspiBridge atspiBridge;
       #endif

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
    };

private:
   #if JUCE_LINUX
    /* Declared before the window and kept until this object goes, so that the lock outlasts the
       window. */
    std::unique_ptr<UserInstanceLock> instanceLock;
   #endif
    /* Stays null through shutdown when another copy holds the lock. */
    std::unique_ptr<Window> mainWindow;
};
