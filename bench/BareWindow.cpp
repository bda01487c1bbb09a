#include <juce_gui_basics/juce_gui_basics.h>

/**
    The least a JUCE window of the program's size can cost: one native window whose content
    only fills itself with the program's background colour, repainted whole 30 times a second.
    The real program's CPU time and memory are measured against this.
*/
class BareContent final : public juce::Component,
                          private juce::Timer
{
public:
    BareContent()
    {
        setOpaque (true);
        setSize (560, 502);
        startTimerHz (30);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff17181b));
    }

private:
    void timerCallback() override
    {
        repaint();
    }
};

class BareWindowApp final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override    { return "Bare Window"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override          { return true; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<Window>();
    }

    void shutdown() override
    {
        window = nullptr;
    }

private:
    class Window final : public juce::DocumentWindow
    {
    public:
        Window()
            : DocumentWindow ("Bare Window", juce::Colour (0xff121214),
                              DocumentWindow::minimiseButton | DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setContentOwned (new BareContent(), true);
            setResizable (false, false);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override
        {
            juce::JUCEApplication::getInstance()->systemRequestedQuit();
        }
    };

    std::unique_ptr<Window> window;
};

START_JUCE_APPLICATION (BareWindowApp)
