#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <dbus/dbus.h>

#include <map>
#include <string>

/** An object on the accessibility bus as AT-SPI names it: the connection that owns it and its path. */
struct AtspiReference
{
    std::string busName;
    std::string path;
};

/**
    The window's accessibility tree as AT-SPI objects: the application at the root, the window
    as its frame, and below it whatever JUCE's accessibility handlers give. Each object is
    read afresh from its handler whenever a screen reader asks, so the answers follow every
    change of view and status. Runs on the message thread only.
*/
class AtspiTree
{
public:
    static constexpr const char* rootPath = "/org/a11y/atspi/accessible/root";
    static constexpr const char* objectPathPrefix = "/org/a11y/atspi/accessible";
    static constexpr const char* cachePath = "/org/a11y/atspi/cache";

    AtspiTree (juce::Component& window, const juce::String& applicationName);

    /** The tree's own name on the bus, and where the root's parent, the desktop, is: the
        registry's answer to the application's embedding.
    */
    void joined (const std::string& ownBusName, AtspiReference desktopReference);

    /** The answer to a method call on one of the tree's objects, to be sent and unreferenced by
        the caller; an object that is gone, or a method it lacks, gets an error.
    */
    DBusMessage* answerCall (DBusMessage& call);

    /** The path of the object that stands for a handler's component. */
    std::string pathFor (const juce::AccessibilityHandler& handler);

    juce::Component& getWindow() const noexcept   { return window; }

private:
    /** The root (no handler) or one of the window's accessible components. */
    struct Node
    {
        bool isRoot = false;
        juce::AccessibilityHandler* handler = nullptr;
    };

    bool findNode (const char* path, Node& node);
    std::vector<juce::AccessibilityHandler*> childrenOf (const Node& node);
    Node parentNodeOf (const juce::AccessibilityHandler& handler);
    AtspiReference parentOf (const Node& node);
    AtspiReference referenceTo (const juce::AccessibilityHandler& handler);
    AtspiReference rootReference() const;
    std::vector<const char*> interfacesOf (const Node& node) const;

    DBusMessage* answerCache (DBusMessage& call, const char* member);
    DBusMessage* answerAccessible (const Node& node, DBusMessage& call, const char* member);
    DBusMessage* answerComponent (const Node& node, DBusMessage& call, const char* member);
    DBusMessage* answerAction (const Node& node, DBusMessage& call, const char* member);
    DBusMessage* answerProperties (const Node& node, DBusMessage& call, const char* member);
    bool appendProperty (const Node& node, DBusMessageIter& iter, const std::string& interface, const std::string& name);

    juce::Component& window;
    juce::String applicationName;
    AtspiReference desktop;
    std::string busName;
    juce::int32 applicationId = 0;

    // Objects keep their path for as long as their component lives; a path is never reused.
    std::map<int, juce::Component::SafePointer<juce::Component>> components;
    std::map<const juce::Component*, int> idsByComponent;
    int nextId = 1;

    JUCE_DECLARE_NON_COPYABLE (AtspiTree)
};
