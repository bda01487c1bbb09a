#include "FootswitchSetupApp.h"

#include "ui/MainComponent.h"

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
bool FootswitchSetupApp::moreThanOneInstanceAllowed()          { return false; }

void FootswitchSetupApp::initialise (const juce::String&)
{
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
{
    setUsingNativeTitleBar (true);
    setContentOwned (new MainComponent(), true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());

    // Wanting no keyboard focus of its own, the window passes it on whenever it becomes active, to
    // its content's first control: the notice's button, which Return and Space then press.
    setWantsKeyboardFocus (false);
    setVisible (true);
}

void FootswitchSetupApp::Window::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
