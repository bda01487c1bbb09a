#include "AtspiBridge.h"

#include <atspi/atspi-constants.h>

namespace
{
    const char* const objectEvents = "org.a11y.atspi.Event.Object";
    const char* const windowEvents = "org.a11y.atspi.Event.Window";

    // How urgently an announcement is to be said, which later versions of AT-SPI read from its
    // first detail: 2 is their "assertive", said at once, over whatever is being read.
    const int assertive = 2;
}

AtspiBridge::AtspiBridge (juce::Component& window, const juce::String& applicationName)
    : tree (window, applicationName)
{
    if (! AtspiBus::mayBeRunning())
        return;

    joining = std::thread ([this]
    {
        auto result = AtspiBus::join();

        if (! result.has_value())
            return;

        const std::lock_guard<std::mutex> lock (joinedLock);
        joined = std::move (result);
        triggerAsyncUpdate();
    });
}

AtspiBridge::~AtspiBridge()
{
    if (joining.joinable())
        joining.join();

    cancelPendingUpdate();

    // Joined after the message thread last looked: left without having been served.
    if (joined.has_value())
    {
        dbus_connection_close (joined->connection);
        dbus_connection_unref (joined->connection);
    }

    leaveBus();
}

//==============================================================================
void AtspiBridge::handleAsyncUpdate()
{
    std::optional<AtspiBus::Joined> bus;

    {
        const std::lock_guard<std::mutex> lock (joinedLock);
        bus = std::exchange (joined, std::nullopt);
    }

    if (! bus.has_value())
        return;

    connection = bus->connection;
    tree.joined (bus->ownName, bus->desktop);

    static const DBusObjectPathVTable objects { nullptr, &AtspiBridge::handleMessage, nullptr, nullptr, nullptr, nullptr };
    dbus_connection_register_fallback (connection, AtspiTree::objectPathPrefix, &objects, this);
    dbus_connection_register_object_path (connection, AtspiTree::cachePath, &objects, this);

    if (! dbus_connection_get_unix_fd (connection, &busFd))
    {
        leaveBus();
        return;
    }

    juce::LinuxEventLoop::registerFdCallback (busFd, [this] (int) { readBus(); });
    juce::Desktop::getInstance().addFocusChangeListener (this);

    // A screen reader that started first learns that the window is there and where the focus is.
    if (tree.getWindow().isShowing())
        if (auto* frame = tree.getWindow().getAccessibilityHandler())
            if (tree.getWindow().getPeer() != nullptr && tree.getWindow().getPeer()->isFocused())
                emitString (tree.pathFor (*frame), windowEvents, "Activate", "", 0, {});

    globalFocusChanged (juce::Component::getCurrentlyFocusedComponent());

    // Calls that came while joining wait in the connection's queue.
    readBus();
}

DBusHandlerResult AtspiBridge::handleMessage (DBusConnection* bus, DBusMessage* message, void* bridge)
{
    if (dbus_message_get_type (message) != DBUS_MESSAGE_TYPE_METHOD_CALL)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    auto* answer = static_cast<AtspiBridge*> (bridge)->tree.answerCall (*message);

    if (answer == nullptr)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;

    if (! dbus_message_get_no_reply (message))
        dbus_connection_send (bus, answer, nullptr);

    dbus_message_unref (answer);
    return DBUS_HANDLER_RESULT_HANDLED;
}

void AtspiBridge::readBus()
{
    if (connection == nullptr)
        return;

    dbus_connection_read_write (connection, 0);

    while (dbus_connection_dispatch (connection) == DBUS_DISPATCH_DATA_REMAINS)
    {
    }

    // A bus that went away leaves its socket readable for good: the event loop would call
    // again and again.
    if (! dbus_connection_get_is_connected (connection))
    {
        leaveBus();
        return;
    }

    dbus_connection_flush (connection);
}

void AtspiBridge::leaveBus()
{
    if (connection == nullptr)
        return;

    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // Unregistered by the number it had: a connection that is gone no longer tells it.
    if (busFd >= 0)
        juce::LinuxEventLoop::unregisterFdCallback (std::exchange (busFd, -1));

    dbus_connection_unregister_object_path (connection, AtspiTree::objectPathPrefix);
    dbus_connection_unregister_object_path (connection, AtspiTree::cachePath);
    dbus_connection_close (connection);
    dbus_connection_unref (connection);
    connection = nullptr;
}

//==============================================================================
void AtspiBridge::contentChanged (juce::Component& component, const juce::String& announcement)
{
    if (connection == nullptr)
        return;

    auto* handler = component.getAccessibilityHandler();

    if (handler == nullptr)
        return;

    const auto path = tree.pathFor (*handler);

    if (told.component != &component)
        told = { &component, {}, {}, {} };

    if (const auto title = handler->getTitle(); title != told.title)
    {
        told.title = title;
        emitString (path, objectEvents, "PropertyChange", "accessible-name", 0, title);
    }

    if (const auto description = handler->getDescription(); description != told.description)
    {
        told.description = description;
        emitString (path, objectEvents, "PropertyChange", "accessible-description", 0, description);
    }

    if (auto* value = handler->getValueInterface())
    {
        if (const auto text = value->getCurrentValueAsString(); text != told.value)
        {
            told.value = text;
            const auto number = value->getRange().isValid() ? value->getCurrentValue() : 0.0;
            emit (path, objectEvents, "PropertyChange", "accessible-value", 0, "d",
                  [number] (DBusMessageIter& v) { dbus_message_iter_append_basic (&v, DBUS_TYPE_DOUBLE, &number); });
        }
    }

    // The notice's button, which had the focus, goes with the notice, and JUCE gives the focus
    // to nothing: the content takes the screen reader's focus (not the keyboard's), so that
    // its status is read, and each new one as it comes, as screen readers read what has it.
    // Told after the changes above, so that its first status is read once, as it takes it.
    if (auto* frame = tree.getWindow().getAccessibilityHandler(); frame != nullptr && ! frame->hasFocus (true))
    {
        handler->grabFocus();

        if (handler->hasFocus (false))
        {
            lastFocused = &component;
            emitString (path, objectEvents, "StateChanged", "focused", 1, {});
        }
    }

    // A new status is what matters most.
    if (announcement.isNotEmpty())
        emitString (path, objectEvents, "Announcement", "", assertive, announcement);

    dbus_connection_flush (connection);
}

void AtspiBridge::globalFocusChanged (juce::Component* focusedComponent)
{
    if (connection == nullptr)
        return;

    auto* handler = focusedComponent != nullptr && focusedComponent->getTopLevelComponent() == &tree.getWindow()
                      ? focusedComponent->getAccessibilityHandler()
                      : nullptr;

    if (lastFocused != nullptr && lastFocused != focusedComponent)
        if (auto* previous = lastFocused->getAccessibilityHandler())
            emitString (tree.pathFor (*previous), objectEvents, "StateChanged", "focused", 0, {});

    lastFocused = handler != nullptr ? focusedComponent : nullptr;

    if (handler != nullptr)
        emitString (tree.pathFor (*handler), objectEvents, "StateChanged", "focused", 1, {});

    dbus_connection_flush (connection);
}

//==============================================================================
template <typename Fill>
void AtspiBridge::emit (const std::string& path, const char* interface, const char* member, const char* detail,
                        int detail1, const char* signature, Fill&& fillAnyData)
{
    auto* signal = dbus_message_new_signal (path.c_str(), interface, member);
    DBusMessageIter iter, anyData, properties;
    dbus_message_iter_init_append (signal, &iter);

    const dbus_int32_t first = detail1, second = 0;
    dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &detail);
    dbus_message_iter_append_basic (&iter, DBUS_TYPE_INT32, &first);
    dbus_message_iter_append_basic (&iter, DBUS_TYPE_INT32, &second);

    dbus_message_iter_open_container (&iter, DBUS_TYPE_VARIANT, signature, &anyData);
    fillAnyData (anyData);
    dbus_message_iter_close_container (&iter, &anyData);

    dbus_message_iter_open_container (&iter, DBUS_TYPE_ARRAY, "{sv}", &properties);
    dbus_message_iter_close_container (&iter, &properties);

    dbus_connection_send (connection, signal, nullptr);
    dbus_message_unref (signal);
}

void AtspiBridge::emitString (const std::string& path, const char* interface, const char* member, const char* detail,
                              int detail1, const juce::String& text)
{
    emit (path, interface, member, detail, detail1, "s", [&text] (DBusMessageIter& v)
    {
        const char* utf8 = text.toRawUTF8();
        dbus_message_iter_append_basic (&v, DBUS_TYPE_STRING, &utf8);
    });
}
