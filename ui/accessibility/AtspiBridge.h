#pragma once

#include "AtspiBus.h"
#include "AtspiTree.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>
#include <thread>

/**
    Puts a window on the desktop's accessibility bus, where Orca and other screen readers find
    it: JUCE 7 has no accessibility back end on Linux, so this mirrors what the window's
    components give JUCE's accessibility handlers, through AT-SPI's D-Bus protocol.

    Where no accessibility bus runs, it does nothing at all. Where one may run, a thread of its
    own looks for it and joins it, so the window opens without waiting. Once joined, the bus's
    connection is served on the message thread, from JUCE's own event loop, which wakes up for
    it only when a message comes: nothing is polled.
*/
class AtspiBridge final : private juce::FocusChangeListener,
                          private juce::AsyncUpdater
{
public:
    AtspiBridge (juce::Component& window, const juce::String& applicationName);
    ~AtspiBridge() override;

    /** Tells a screen reader what changed of a component's title, description and value since it
        was last told, and the announcement, if any, as AT-SPI's announcement. Returns at once when
        no bus is joined.
    */
    void contentChanged (juce::Component& component, const juce::String& announcement);

    /** Whether the bridge has joined an accessibility bus. */
    bool isConnected() const noexcept   { return connection != nullptr; }

private:
    /** What a screen reader was last told of one component. */
    struct Told
    {
        juce::Component::SafePointer<juce::Component> component;
        juce::String title, description, value;
    };

    void handleAsyncUpdate() override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    static DBusHandlerResult handleMessage (DBusConnection*, DBusMessage*, void* bridge);
    void readBus();
    void leaveBus();

    template <typename Fill>
    void emit (const std::string& path, const char* interface, const char* member, const char* detail,
               int detail1, const char* signature, Fill&& fillAnyData);
    void emitString (const std::string& path, const char* interface, const char* member, const char* detail,
                     int detail1, const juce::String& text);

    AtspiTree tree;
    DBusConnection* connection = nullptr;
    int busFd = -1;
    Told told;
    juce::Component::SafePointer<juce::Component> lastFocused;

    std::mutex joinedLock;
    std::optional<AtspiBus::Joined> joined;
    std::thread joining;

    JUCE_DECLARE_NON_COPYABLE (AtspiBridge)
};
