/*
 * Works out where the accessibility bus listens, connects to it and registers the application
 * there. The address comes from the environment, or else from a question put to the session bus
 * over a short-lived connection. join then opens a second connection to that address, takes the
 * unique name the bus gives it and embeds the application's root under that name, in this order
 * since each step needs the one before. A step that fails closes what it opened and yields an
 * empty result, so a caller gets either a complete Joined or nothing.
 */
#include "AtspiBus.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>

namespace
{
    // Applies to GetAddress and Embed separately, so those two in a row can wait up to 2000 ms
    // together.
    const int callTimeoutMs = 1000;

    /** The session bus's address: as the session gives it, or the user's own bus socket. Never
        one that libdbus would start on its own for want of any.
    */
    std::string sessionBusAddress()
    {
        if (const auto* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS"); address != nullptr && *address != 0)
            return address;

        if (const auto* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
        {
            const auto socket = std::string (runtime) + "/bus";
            struct stat info {};

            // The socket has to exist before its address is given out. With XDG_RUNTIME_DIR at
            // /run/user/1000 the result is unix:path=/run/user/1000/bus, while a missing file or
            // one that is no socket leads to the empty string below.
            if (::stat (socket.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
                return "unix:path=" + socket;
        }

        return {};
    }

    DBusConnection* connect (const std::string& address)
    {
        // A private connection belongs to this code alone. A shared one could be in use elsewhere
        // in the process, and libdbus does not allow it to be closed.
        auto* connection = dbus_connection_open_private (address.c_str(), nullptr);

        if (connection == nullptr)
            return nullptr;

        // With this left on, libdbus would end the whole process when the bus goes away.
        dbus_connection_set_exit_on_disconnect (connection, FALSE);

        if (dbus_bus_register (connection, nullptr))
            return connection;

        // libdbus wants a private connection closed before its last reference is dropped.
        dbus_connection_close (connection);
        dbus_connection_unref (connection);
        return nullptr;
    }

    void disconnect (DBusConnection* connection)
    {
        dbus_connection_close (connection);
        dbus_connection_unref (connection);
    }

    /** Sends the call, which it releases, and waits for its reply: nullptr on an error or when
        no reply comes within the timeout.
    */
    DBusMessage* call (DBusConnection* connection, DBusMessage* message)
    {
        auto* replyMessage = dbus_connection_send_with_reply_and_block (connection, message, callTimeoutMs, nullptr);
        // Sending does not take over the caller's reference, so it is released here whether or not
        // a reply came.
        dbus_message_unref (message);
        return replyMessage;
    }

    /** Asks the session bus where the accessibility bus is. */
    std::string accessibilityBusAddress()
    {
        if (const auto* address = std::getenv ("AT_SPI_BUS_ADDRESS"); address != nullptr && *address != 0)
            return address;

        const auto session = sessionBusAddress();

        if (session.empty())
            return {};

        auto* connection = connect (session);

        if (connection == nullptr)
            return {};

        auto* message = dbus_message_new_method_call ("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        // With nobody owning the name, the bus now answers with an error instead of launching a
        // service, and the result stays empty.
        dbus_message_set_auto_start (message, FALSE);

        std::string result;

        if (auto* answer = call (connection, message))
        {
            const char* address = nullptr;

            // The string read here lies inside the reply, so it is copied into result before the
            // reply is released.
            if (dbus_message_get_args (answer, nullptr, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID))
                result = address;

            dbus_message_unref (answer);
        }

        disconnect (connection);
        return result;
    }

    /** Embeds the application's root in the desktop; the answer is the desktop's reference. */
    std::optional<AtspiReference> embed (DBusConnection* connection, const std::string& ownName)
    {
        auto* message = dbus_message_new_method_call ("org.a11y.atspi.Registry", AtspiTree::rootPath,
                                                      "org.a11y.atspi.Socket", "Embed");
        DBusMessageIter iter, plug;
        dbus_message_iter_init_append (message, &iter);
        // The argument is one structure, "(so)": this connection's bus name, then the root's
        // object path.
        dbus_message_iter_open_container (&iter, DBUS_TYPE_STRUCT, nullptr, &plug);
        const char* name = ownName.c_str();
        const char* path = AtspiTree::rootPath;
        dbus_message_iter_append_basic (&plug, DBUS_TYPE_STRING, &name);
        dbus_message_iter_append_basic (&plug, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_close_container (&iter, &plug);

        auto* answer = call (connection, message);

        if (answer == nullptr)
            return std::nullopt;

        std::optional<AtspiReference> desktop;
        DBusMessageIter reply, socket;

        if (dbus_message_iter_init (answer, &reply) && dbus_message_iter_get_arg_type (&reply) == DBUS_TYPE_STRUCT)
        {
            const char* socketName = nullptr;
            const char* socketPath = nullptr;
            dbus_message_iter_recurse (&reply, &socket);
            dbus_message_iter_get_basic (&socket, &socketName);
            dbus_message_iter_next (&socket);
            dbus_message_iter_get_basic (&socket, &socketPath);
            desktop = AtspiReference { socketName, socketPath };
        }

        dbus_message_unref (answer);
        return desktop;
    }
}

bool AtspiBus::mayBeRunning()
{
    const auto* atspiAddress = std::getenv ("AT_SPI_BUS_ADDRESS");
    return (atspiAddress != nullptr && *atspiAddress != 0) || ! sessionBusAddress().empty();
}

std::optional<AtspiBus::Joined> AtspiBus::join()
{
    const auto address = accessibilityBusAddress();

    if (address.empty())
        return std::nullopt;

    auto* connection = connect (address);

    if (connection == nullptr)
        return std::nullopt;

    // The bus assigned this name during registration, in a form such as ":1.42". It is copied
    // because libdbus keeps the original with the connection.
    const std::string ownName = dbus_bus_get_unique_name (connection);

    // Success hands the open connection to the caller, who has to close it. Without an answer from
    // the registry it is closed below.
    if (auto desktop = embed (connection, ownName))
        return Joined { connection, ownName, std::move (*desktop) };

    disconnect (connection);
    return std::nullopt;
}
