#include "FootswitchSetupApp.h"

#include "ui/MainComponent.h"

#include <iostream>

namespace
{
    const char* const applicationName = "Brenvo Footswitch Setup";
    const juce::Colour windowBackground { 0xff121214 };
}

//==============================================================================
FootswitchSetupApp::~FootswitchSetupApp()
{
    mainWindow.reset();
}

const juce::String FootswitchSetupApp::getApplicationName()    { return applicationName; }
const juce::String FootswitchSetupApp::getApplicationVersion() { return "1.0.7"; }
// JUCE's single-instance lock on Linux is one file for the whole machine, which another user
// can hold or leave behind; there the program keeps one copy per person with a lock of the
// user's own instead. Windows keeps JUCE's, which is one per session.
bool FootswitchSetupApp::moreThanOneInstanceAllowed()
{
   #if JUCE_LINUX
    return true;
   #else
    return false;
   #endif
}

void FootswitchSetupApp::initialise (const juce::String&)
{
   #if JUCE_LINUX
    instanceLock = std::make_unique<UserInstanceLock> (UserInstanceLock::getDefaultFolders());

    // This person's program runs already: this copy shows nothing and ends, as JUCE's would.
    if (instanceLock->getState() == UserInstanceLock::State::heldElsewhere)
    {
        quit();
        return;
    }

    // Setting the footswitch up matters more than the rare second copy that a lock missing in
    // one of its places lets through.
    if (instanceLock->getProblems().isNotEmpty())
        std::cerr << "Brenvo Footswitch Setup: starting without the lock that keeps one copy running ("
                  << instanceLock->getProblems() << ")" << std::endl;
   #endif

    mainWindow = std::make_unique<Window>();
}

void FootswitchSetupApp::shutdown()
{
    // unique_ptr clears the pointer before it deletes the window.
    mainWindow = nullptr;
}

void FootswitchSetupApp::systemRequestedQuit()
{
    quit();
}

//==============================================================================
FootswitchSetupApp::Window::Window()
    : DocumentWindow (applicationName,
                      windowBackground,
                      DocumentWindow::minimiseButton | DocumentWindow::closeButton)
   #if JUCE_LINUX
    , atspiBridge (*this, applicationName)
   #endif
{
    // JUCE paints each frame through the context that the window's look and feel makes (see
    // WindowRenderer). Set before the content, which takes its look from the window.
    setLookAndFeel (&lookAndFeel);
    setUsingNativeTitleBar (true);
    auto* content = new MainComponent();
    setContentOwned (content, true);

   #if JUCE_LINUX
    // JUCE tells no screen reader on Linux of a new status: the bridge does.
    content->onStatusShown = [this, content] (const juce::String& announcement)
    {
        atspiBridge.contentChanged (*content, announcement);
    };
   #endif

    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());

    // Wanting no keyboard focus of its own, the window passes it on whenever it becomes active, to
    // its content's first control: the notice's button, which Return and Space then press.
    setWantsKeyboardFocus (false);
    setVisible (true);
}

FootswitchSetupApp::Window::~Window()
{
    // The look and feel, a member, goes before the window's base, which uses one while it
    // deletes the content.
    setLookAndFeel (nullptr);
}

void FootswitchSetupApp::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
