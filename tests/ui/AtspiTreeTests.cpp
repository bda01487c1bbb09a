/*
 * Checks how the setup window's accessibility tree answers a screen reader, without sending
 * anything over a bus: a request is built as a D-Bus method call, handed to the tree's answerCall,
 * and the reply is unpacked into plain values to compare. The fixture owns the window and the tree
 * and gives the tree its bus name and parent before a test body runs. Object paths link the
 * helpers: children and pathFor yield them, property and roleName take them. Where the window acts
 * later than the answer, messages are dispatched until the expected state shows.
 */
#include "MainComponentTestAccess.h"
#include "MessageLoop.h"
#include "WindowManagerAtomsEnvironment.h"
#include "app/FootswitchSetupApp.h"
#include "ui/accessibility/AtspiTree.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // Registered while statics are initialised, so before main can run the tests; GoogleTest takes
    // ownership of the environment, which is why nothing deletes it here.
    [[maybe_unused]] const auto* const windowManagerAtoms = ::testing::AddGlobalTestEnvironment (new WindowManagerAtomsEnvironment);

    const char* const accessible = "org.a11y.atspi.Accessible";
    const char* const properties = "org.freedesktop.DBus.Properties";
    const char* const ownName = ":1.42";

    struct MessageDeleter
    {
        void operator() (DBusMessage* m) const   { dbus_message_unref (m); }
    };

    using Message = std::unique_ptr<DBusMessage, MessageDeleter>;

    /** The window as the application opens it, its tree as the bus would be answered, asked
        through D-Bus messages built as a screen reader's library builds them.
    */
    struct AtspiTreeTest : public ::testing::Test
    {
        AtspiTreeTest()
        {
            tree.joined (ownName, { ":1.0", "/org/a11y/atspi/accessible/root" });
        }

        // Makes one request: the string arguments go in first, then the number if there is one,
        // and that order makes up the message's signature. The caller owns the reply.
        Message call (const std::string& path, const char* interface, const char* member,
                      const std::vector<const char*>& strings = {}, std::optional<dbus_int32_t> number = {})
        {
            Message message (dbus_message_new_method_call (ownName, path.c_str(), interface, member));

            for (auto* s : strings)
                dbus_message_append_args (message.get(), DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);

            if (number.has_value())
                dbus_message_append_args (message.get(), DBUS_TYPE_INT32, &*number, DBUS_TYPE_INVALID);

            // A message normally gets its serial when it is sent. This one never is, and a reply
            // has to quote a serial other than zero.
            dbus_message_set_serial (message.get(), 1);
            return Message (tree.answerCall (*message));
        }

        /** The property's value, read as a string (a reference's path, a number in decimals). */
        std::string property (const std::string& path, const char* interface, const char* name)
        {
            // Get takes the interface's name and then the property's. The type check doesn't stop
            // the test: an error reply goes on to readValue, which finds no variant in it and
            // returns "(no value)".
            auto answer = call (path, properties, "Get", { interface, name });
            EXPECT_EQ (dbus_message_get_type (answer.get()), DBUS_MESSAGE_TYPE_METHOD_RETURN) << name;
            return readValue (answer.get());
        }

        static std::string readValue (DBusMessage* answer)
        {
            DBusMessageIter iter, variant;

            if (! dbus_message_iter_init (answer, &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_VARIANT)
                return "(no value)";

            dbus_message_iter_recurse (&iter, &variant);
            return readBasicOrReference (variant);
        }

        static std::string readBasicOrReference (DBusMessageIter& iter)
        {
            // Reads the value at the iterator without advancing it. A struct is taken as a
            // reference of bus name and path and comes out as "name path", each half read by
            // calling this method again.
            switch (dbus_message_iter_get_arg_type (&iter))
            {
                case DBUS_TYPE_STRING:
                case DBUS_TYPE_OBJECT_PATH:
                {
                    const char* text = nullptr;
                    dbus_message_iter_get_basic (&iter, &text);
                    return text;
                }

                case DBUS_TYPE_INT32:
                {
                    dbus_int32_t n = 0;
                    dbus_message_iter_get_basic (&iter, &n);
                    return std::to_string (n);
                }

                case DBUS_TYPE_STRUCT:
                {
                    DBusMessageIter reference;
                    dbus_message_iter_recurse (&iter, &reference);
                    const auto busName = readBasicOrReference (reference);
                    dbus_message_iter_next (&reference);
                    return busName + " " + readBasicOrReference (reference);
                }

                default:
                    return "(type " + std::to_string (dbus_message_iter_get_arg_type (&iter)) + ")";
            }
        }

        std::vector<std::string> children (const std::string& path)
        {
            auto answer = call (path, accessible, "GetChildren");
            std::vector<std::string> result;
            DBusMessageIter iter, array;

            if (! dbus_message_iter_init (answer.get(), &iter) || dbus_message_iter_get_arg_type (&iter) != DBUS_TYPE_ARRAY)
                return result;

            // At the end of the array the argument type becomes DBUS_TYPE_INVALID, which ends the
            // loop; an empty array never enters it.
            for (dbus_message_iter_recurse (&iter, &array);
                 dbus_message_iter_get_arg_type (&array) == DBUS_TYPE_STRUCT;
                 dbus_message_iter_next (&array))
            {
                const auto reference = readBasicOrReference (array);
                // Keeps the path alone: in ":1.42 /a" the space is at index 5, so the text from
                // index 6 on remains.
                result.push_back (reference.substr (reference.find (' ') + 1));
            }

            return result;
        }

        std::string roleName (const std::string& path)
        {
            auto answer = call (path, accessible, "GetRoleName");
            const char* name = "";
            dbus_message_get_args (answer.get(), nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
            return name;
        }

        std::string contentPath()
        {
            return tree.pathFor (*content().getAccessibilityHandler());
        }

        MainComponent& content()
        {
            return *dynamic_cast<MainComponent*> (window.getContentComponent());
        }

        // Declared before the tree, which is built from it: members are destroyed in reverse, so
        // the tree goes first.
        FootswitchSetupApp::Window window;
        AtspiTree tree { window, "Brenvo Footswitch Setup" };
    };
}

TEST_F (AtspiTreeTest, ReadsAsTheWindowShowsItFromTheRootDown)
{
    const auto root = std::string (AtspiTree::rootPath);
    ASSERT_TRUE (dispatchMessagesUntil ([&] { return children (root).size() == 1; }, 2000));

    EXPECT_EQ (property (root, accessible, "Parent"), ":1.0 /org/a11y/atspi/accessible/root");
    EXPECT_EQ (roleName (root), "application");

    const auto frame = children (root)[0];
    EXPECT_EQ (roleName (frame), "frame");
    EXPECT_EQ (property (frame, accessible, "Name"), "Brenvo Footswitch Setup");
    EXPECT_EQ (property (frame, accessible, "Parent"), std::string (ownName) + " " + root);

    // The notice and its button; each child's parent and index lead back to where it is listed.
    const auto notice = children (frame);
    ASSERT_EQ (notice.size(), 2u);
    EXPECT_EQ (notice[0], contentPath());
    EXPECT_EQ (roleName (notice[0]), "grouping");
    EXPECT_EQ (property (notice[0], accessible, "Name"), "Before you start");
    EXPECT_EQ (roleName (notice[1]), "push button");
    EXPECT_EQ (property (notice[1], accessible, "Name"), "I've closed them - continue");
    EXPECT_EQ (property (notice[1], "org.a11y.atspi.Action", "NActions"), "1");

    for (size_t i = 0; i < notice.size(); ++i)
    {
        EXPECT_EQ (property (notice[i], accessible, "Parent"), std::string (ownName) + " " + frame);

        auto index = call (notice[i], accessible, "GetIndexInParent");
        // A value that no index has, so a reply without a number can't pass as index 0.
        dbus_int32_t n = -1;
        dbus_message_get_args (index.get(), nullptr, DBUS_TYPE_INT32, &n, DBUS_TYPE_INVALID);
        EXPECT_EQ (n, (dbus_int32_t) i);
    }
}

TEST_F (AtspiTreeTest, StatusViewGivesTitleDetailAndProgressAsTheirText)
{
    struct Case
    {
        StationStatus status;
        const char* value;
    };

    const char* const dontUnplug = "Please don't unplug it.";

    // The value is worded in 34ths for a busy state with progress: 0.5 * 34 = 17 gives "17 of 34".
    // A failure at 0.25 gives no text although its progress is set.
    const Case cases[] = {
        { stationStatus (StationState::Idle, -1.0f, "Plug in your footswitch", "Connect it."),         "" },
        { stationStatus (StationState::Busy, 0.5f, "Setting up your footswitch...", dontUnplug),        "17 of 34" },
        { stationStatus (StationState::Busy, 1.0f, "Checking the new settings...", dontUnplug),         "34 of 34" },
        { stationStatus (StationState::Failed, 0.25f, "Setup was interrupted", "Unplug it."),          "" },
    };

    MainComponentTestAccess::showStatusView (content());
    // Taken once, after the switch to the status view, and used for all the statuses: a change of
    // status must keep the object's path valid.
    const auto path = contentPath();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status.title.toStdString());
        MainComponentTestAccess::setStatus (content(), c.status);

        EXPECT_EQ (property (path, accessible, "Name"), c.status.title.toStdString());
        EXPECT_EQ (property (path, accessible, "Description"), c.status.detail.toStdString());
        EXPECT_EQ (property (path, "org.a11y.atspi.Value", "Text"), c.value);
    }
}

TEST_F (AtspiTreeTest, ActionPressesTheButtonOnTheMessageThread)
{
    const auto button = tree.pathFor (*MainComponentTestAccess::continueButton (content()).getAccessibilityHandler());

    auto answer = call (button, "org.a11y.atspi.Action", "DoAction", {}, 0);
    dbus_bool_t done = FALSE;
    dbus_message_get_args (answer.get(), nullptr, DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID);
    EXPECT_TRUE (done);

    // Answered first, pressed after: the press may change the tree under the answer.
    EXPECT_FALSE (MainComponentTestAccess::isSetupStarted (content()));
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return MainComponentTestAccess::isSetupStarted (content()); }, 2000));

    // A second action is none: the button has one.
    auto refused = call (button, "org.a11y.atspi.Action", "DoAction", {}, 1);
    // After the first action done holds TRUE, so the check passes only if this reply really
    // carries FALSE.
    dbus_message_get_args (refused.get(), nullptr, DBUS_TYPE_BOOLEAN, &done, DBUS_TYPE_INVALID);
    EXPECT_FALSE (done);
}

TEST_F (AtspiTreeTest, AnObjectThatIsGoneOrNeverWasIsAnError)
{
    std::string gone;

    {
        juce::Label label ("gone", "gone");
        // JUCE gives a component an accessibility handler only while it sits in a window on the
        // desktop, so the label is added before its path is asked for.
        content().addAndMakeVisible (label);
        gone = tree.pathFor (*label.getAccessibilityHandler());
        // Proves that the path was valid; at the closing brace the label's destructor takes it out
        // of its parent, and only the string remains.
        EXPECT_EQ (property (gone, accessible, "Name"), "gone");
    }

    // A path that answered a moment ago and one that the test never obtained from the tree must
    // fail alike, with an error reply rather than none.
    for (const auto& path : { gone, std::string (AtspiTree::objectPathPrefix) + "/999" })
    {
        SCOPED_TRACE (path);
        auto answer = call (path, accessible, "GetRole");
        EXPECT_EQ (dbus_message_get_type (answer.get()), DBUS_MESSAGE_TYPE_ERROR);
        EXPECT_STREQ (dbus_message_get_error_name (answer.get()), "org.freedesktop.DBus.Error.UnknownObject");
    }
}
