/*
 * Answers AT-SPI's method calls from the state of JUCE's accessibility handlers at the moment of
 * the call. answerCall turns the object path into a Node, then passes the call to the answerer for
 * its interface, which builds the reply or returns nullptr for a member or arguments it does not
 * take. The root stands for the application and has no handler; the other nodes stand for
 * components, numbered by pathFor when a reference to them is first made. References carry the bus
 * name and desktop stored by joined, so that has to run before calls are answered.
 */
#include "AtspiTree.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <cstring>

namespace
{
    // These names are both matched against incoming calls and listed by interfacesOf, so an
    // interface has to be spelled the same way on either side.
    const char* const accessibleInterface  = "org.a11y.atspi.Accessible";
    const char* const applicationInterface = "org.a11y.atspi.Application";
    const char* const componentInterface   = "org.a11y.atspi.Component";
    const char* const actionInterface      = "org.a11y.atspi.Action";
    const char* const valueInterface       = "org.a11y.atspi.Value";
    const char* const propertiesInterface  = "org.freedesktop.DBus.Properties";

    // Ties one JUCE role to AT-SPI's number, which GetRole sends, and to its name, which
    // GetRoleName and GetLocalizedRoleName both send untranslated.
    struct RoleMapping
    {
        juce::AccessibilityRole juceRole;
        AtspiRole atspiRole;
        const char* name;
    };

    // roleOf takes the first row that matches, so each JUCE role needs one row at most. A role
    // without a row, such as ignored, is reported as unknown.
    const RoleMapping roles[] = {
        { juce::AccessibilityRole::button,       ATSPI_ROLE_PUSH_BUTTON,   "push button" },
        { juce::AccessibilityRole::toggleButton, ATSPI_ROLE_TOGGLE_BUTTON, "toggle button" },
        { juce::AccessibilityRole::radioButton,  ATSPI_ROLE_RADIO_BUTTON,  "radio button" },
        { juce::AccessibilityRole::comboBox,     ATSPI_ROLE_COMBO_BOX,     "combo box" },
        { juce::AccessibilityRole::image,        ATSPI_ROLE_IMAGE,         "image" },
        { juce::AccessibilityRole::slider,       ATSPI_ROLE_SLIDER,        "slider" },
        { juce::AccessibilityRole::label,        ATSPI_ROLE_LABEL,         "label" },
        { juce::AccessibilityRole::staticText,   ATSPI_ROLE_STATIC,        "static" },
        { juce::AccessibilityRole::editableText, ATSPI_ROLE_ENTRY,         "entry" },
        { juce::AccessibilityRole::menuItem,     ATSPI_ROLE_MENU_ITEM,     "menu item" },
        { juce::AccessibilityRole::menuBar,      ATSPI_ROLE_MENU_BAR,      "menu bar" },
        { juce::AccessibilityRole::popupMenu,    ATSPI_ROLE_POPUP_MENU,    "popup menu" },
        { juce::AccessibilityRole::table,        ATSPI_ROLE_TABLE,         "table" },
        { juce::AccessibilityRole::tableHeader,  ATSPI_ROLE_HEADER,        "header" },
        { juce::AccessibilityRole::column,       ATSPI_ROLE_TABLE_COLUMN_HEADER, "table column header" },
        { juce::AccessibilityRole::row,          ATSPI_ROLE_TABLE_ROW,     "table row" },
        { juce::AccessibilityRole::cell,         ATSPI_ROLE_TABLE_CELL,    "table cell" },
        { juce::AccessibilityRole::hyperlink,    ATSPI_ROLE_LINK,          "link" },
        { juce::AccessibilityRole::list,         ATSPI_ROLE_LIST,          "list" },
        { juce::AccessibilityRole::listItem,     ATSPI_ROLE_LIST_ITEM,     "list item" },
        { juce::AccessibilityRole::tree,         ATSPI_ROLE_TREE,          "tree" },
        { juce::AccessibilityRole::treeItem,     ATSPI_ROLE_TREE_ITEM,     "tree item" },
        { juce::AccessibilityRole::progressBar,  ATSPI_ROLE_PROGRESS_BAR,  "progress bar" },
        { juce::AccessibilityRole::group,        ATSPI_ROLE_GROUPING,      "grouping" },
        { juce::AccessibilityRole::dialogWindow, ATSPI_ROLE_DIALOG,        "dialog" },
        { juce::AccessibilityRole::window,       ATSPI_ROLE_FRAME,         "frame" },
        { juce::AccessibilityRole::scrollBar,    ATSPI_ROLE_SCROLL_BAR,    "scroll bar" },
        { juce::AccessibilityRole::tooltip,      ATSPI_ROLE_TOOL_TIP,      "tool tip" },
        { juce::AccessibilityRole::splashScreen, ATSPI_ROLE_WINDOW,        "window" },
    };

    // These two stand outside the table because they are chosen directly: one for the root, which
    // has no JUCE role to look up, the other when the lookup finds nothing. Their juceRole is not
    // compared with anything.
    const RoleMapping applicationRole { juce::AccessibilityRole::unspecified, ATSPI_ROLE_APPLICATION, "application" };
    const RoleMapping unknownRole     { juce::AccessibilityRole::unspecified, ATSPI_ROLE_UNKNOWN,     "unknown" };

    /** The actions a screen reader may take, by the names AT-SPI's toolkits give them. */
    struct ActionMapping
    {
        juce::AccessibilityActionType type;
        const char* name;
        const char* description;
    };

    // The order here sets the index by which a screen reader picks an action, since actionsOf
    // keeps it. A component that offers only toggle and showMenu has toggle at 0 and showMenu at
    // 1.
    const ActionMapping actions[] = {
        { juce::AccessibilityActionType::press,    "click",    "Presses it" },
        { juce::AccessibilityActionType::toggle,   "toggle",   "Toggles it" },
        { juce::AccessibilityActionType::showMenu, "showMenu", "Shows its menu" },
    };

    const RoleMapping& roleOf (const juce::AccessibilityHandler& handler)
    {
        for (const auto& r : roles)
            if (r.juceRole == handler.getRole())
                return r;

        return unknownRole;
    }

    // The list is built afresh from the handler's present actions, so an index means something
    // only for as long as that set stays the same. The pointers lead into the constant table and
    // stay valid.
    std::vector<const ActionMapping*> actionsOf (const juce::AccessibilityHandler& handler)
    {
        std::vector<const ActionMapping*> result;

        for (const auto& a : actions)
            if (handler.getActions().contains (a.type))
                result.push_back (&a);

        return result;
    }

    /** AT-SPI's state set: one bit per state in two 32-bit words. */
    std::array<dbus_uint32_t, 2> statesOf (const juce::AccessibilityHandler& handler)
    {
        const auto& component = handler.getComponent();
        const auto state = handler.getCurrentState();
        // A component outside any window has no peer, hence the null test in the table below.
        const auto* peer = component.getPeer();

        // JUCE's one enabled flag feeds both ENABLED and SENSITIVE. hasFocus (false) leaves out
        // focus held by a child, so a container does not claim FOCUSED for what is inside it.
        // ACTIVE is kept for a component that is itself a desktop window and whose peer has the
        // focus.
        const std::pair<bool, AtspiStateType> flags[] = {
            { component.isEnabled(),                                       ATSPI_STATE_ENABLED },
            { component.isEnabled(),                                       ATSPI_STATE_SENSITIVE },
            { component.isVisible(),                                       ATSPI_STATE_VISIBLE },
            { component.isShowing(),                                       ATSPI_STATE_SHOWING },
            { state.isFocusable(),                                         ATSPI_STATE_FOCUSABLE },
            { handler.hasFocus (false),                                    ATSPI_STATE_FOCUSED },
            { component.isOnDesktop() && peer != nullptr && peer->isFocused(), ATSPI_STATE_ACTIVE },
            { state.isCheckable(),                                         ATSPI_STATE_CHECKABLE },
            { state.isChecked(),                                           ATSPI_STATE_CHECKED },
            { state.isExpandable(),                                        ATSPI_STATE_EXPANDABLE },
            { state.isExpanded(),                                          ATSPI_STATE_EXPANDED },
            { state.isCollapsed(),                                         ATSPI_STATE_COLLAPSED },
            { state.isSelectable(),                                        ATSPI_STATE_SELECTABLE },
            { state.isSelected(),                                          ATSPI_STATE_SELECTED },
            { state.isMultiSelectable(),                                   ATSPI_STATE_MULTISELECTABLE },
            { handler.getValueInterface() != nullptr && handler.getValueInterface()->isReadOnly(), ATSPI_STATE_READ_ONLY },
        };

        std::array<dbus_uint32_t, 2> words {};

        // A state's number gives its word and its bit: state 40 goes to word 40 / 32 = 1, bit 40 %
        // 32 = 8. The shift is done unsigned so that bit 31 is as good as any other.
        for (const auto& [isSet, bit] : flags)
            if (isSet)
                words[(size_t) bit / 32] |= (dbus_uint32_t) 1 << ((unsigned) bit % 32);

        return words;
    }

    //==========================================================================
    void appendString (DBusMessageIter& iter, const juce::String& text)
    {
        // libdbus wants the address of the pointer, not the pointer, and copies the characters
        // into the message. The UTF-8 text therefore has to last only until the append returns.
        const char* utf8 = text.toRawUTF8();
        dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &utf8);
    }

    void appendString (DBusMessageIter& iter, const char* text)
    {
        dbus_message_iter_append_basic (&iter, DBUS_TYPE_STRING, &text);
    }

    void appendInt (DBusMessageIter& iter, int value)
    {
        // libdbus reads exactly four bytes through the pointer, so the value is first put in a
        // type of that width.
        const dbus_int32_t v = value;
        dbus_message_iter_append_basic (&iter, DBUS_TYPE_INT32, &v);
    }

    void appendDouble (DBusMessageIter& iter, double value)
    {
        dbus_message_iter_append_basic (&iter, DBUS_TYPE_DOUBLE, &value);
    }

    void appendBool (DBusMessageIter& iter, bool value)
    {
        // A D-Bus boolean is read as a 32-bit value, so the address of a one-byte C++ bool would
        // make libdbus read past it.
        const dbus_bool_t v = value ? TRUE : FALSE;
        dbus_message_iter_append_basic (&iter, DBUS_TYPE_BOOLEAN, &v);
    }

    // Writes the "(so)" structure by which AT-SPI names an object anywhere on the bus: the owner's
    // bus name, then the path. The path goes in as an object path, not a string, because the two
    // are different types in the signature.
    void appendReference (DBusMessageIter& iter, const AtspiReference& reference)
    {
        DBusMessageIter structure;
        dbus_message_iter_open_container (&iter, DBUS_TYPE_STRUCT, nullptr, &structure);
        appendString (structure, reference.busName.c_str());
        const char* path = reference.path.c_str();
        dbus_message_iter_append_basic (&structure, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_close_container (&iter, &structure);
    }

    /** Appends a container of the given type and signature, filled by `fill`. */
    template <typename Fill>
    void appendContainer (DBusMessageIter& iter, int type, const char* signature, Fill&& fill)
    {
        // An array or a variant needs the signature of what it holds, which also gives an empty
        // array its type. A structure or a dictionary entry takes nullptr, as its type follows
        // from what is appended. The outer iterator must not be appended to until the inner
        // container is closed.
        DBusMessageIter inner;
        dbus_message_iter_open_container (&iter, type, signature, &inner);
        fill (inner);
        dbus_message_iter_close_container (&iter, &inner);
    }

    /** A reply whose arguments `fill` appends. */
    template <typename Fill>
    DBusMessage* reply (DBusMessage& call, Fill&& fill)
    {
        // The new message belongs to the caller. `fill` may append more than one argument, as
        // GetPosition does with x and y, or leave a container empty.
        auto* message = dbus_message_new_method_return (&call);
        DBusMessageIter iter;
        dbus_message_iter_init_append (message, &iter);
        fill (iter);
        return message;
    }

    bool readInt (DBusMessage& call, int& value)
    {
        dbus_int32_t v = 0;

        // The type has to match for the read to succeed. On a mismatch `value` keeps what it had,
        // and the answerers return nullptr, which becomes an error reply.
        if (! dbus_message_get_args (&call, nullptr, DBUS_TYPE_INT32, &v, DBUS_TYPE_INVALID))
            return false;

        value = v;
        return true;
    }

    bool readUint (DBusMessage& call, dbus_uint32_t& value)
    {
        return dbus_message_get_args (&call, nullptr, DBUS_TYPE_UINT32, &value, DBUS_TYPE_INVALID);
    }

    bool isMember (const char* member, const char* name)
    {
        return std::strcmp (member, name) == 0;
    }

    /** The part of `bounds`, in screen coordinates, as AT-SPI's coordinate type asks for it. */
    juce::Rectangle<int> inCoordinates (juce::Rectangle<int> bounds, const juce::Component& component, dbus_uint32_t coordType)
    {
        // A component at (300, 200) on screen, in a window at (250, 150), comes out at (50, 50);
        // the size is unchanged. The parent case uses the direct parent component, which may
        // differ from the accessible parent that parentNodeOf finds. A component with no parent,
        // and any other coordinate type, keeps its screen coordinates.
        if (coordType == ATSPI_COORD_TYPE_WINDOW)
            if (auto* top = component.getTopLevelComponent())
                return bounds - top->getScreenPosition();

        if (coordType == ATSPI_COORD_TYPE_PARENT)
            if (auto* parent = component.getParentComponent())
                return bounds - parent->getScreenPosition();

        return bounds;
    }
}

//==============================================================================
AtspiTree::AtspiTree (juce::Component& windowToMirror, const juce::String& name)
    : window (windowToMirror), applicationName (name)
{
}

// Stores the two things that only the bus can tell: the name that goes into each reference made
// here, and the desktop, which parentOf gives as the root's parent.
void AtspiTree::joined (const std::string& ownBusName, AtspiReference desktopReference)
{
    busName = ownBusName;
    desktop = std::move (desktopReference);
}

std::string AtspiTree::pathFor (const juce::AccessibilityHandler& handler)
{
    const auto* component = &handler.getComponent();
    // The key is a bare address, which is compared but not followed, so it does no harm after the
    // component has gone. Say a component numbered 5 is deleted and another is created at its
    // address: entry 5 now reads as null, the test below fails, and the newcomer takes the next
    // number. Path 5 keeps its empty entry and is not passed on.
    const auto found = idsByComponent.find (component);

    // A component new at the address of one that has gone gets a path of its own.
    if (found != idsByComponent.end() && components[found->second].getComponent() == component)
        return std::string (objectPathPrefix) + "/" + std::to_string (found->second);

    const auto id = nextId++;
    // Both maps are filled together, so a number found through the address has an entry in
    // components too. findNode needs the one direction, the test above the other.
    components[id] = const_cast<juce::Component*> (component);
    idsByComponent[component] = id;
    return std::string (objectPathPrefix) + "/" + std::to_string (id);
}

// Turns a path back into a live object. It fails for a foreign path, for a number that was not
// handed out, for a deleted component and for one without a handler; `node` is written only on
// success.
bool AtspiTree::findNode (const char* path, Node& node)
{
    if (std::strcmp (path, rootPath) == 0)
    {
        node = { true, nullptr };
        return true;
    }

    // The slash is tested as well as the prefix, so a longer name that merely starts the same way
    // is not taken for one of these paths. What follows the slash is the number pathFor appended.
    const auto prefixLength = std::strlen (objectPathPrefix);

    if (std::strncmp (path, objectPathPrefix, prefixLength) != 0 || path[prefixLength] != '/')
        return false;

    const auto found = components.find (juce::String (path + prefixLength + 1).getIntValue());

    if (found == components.end() || found->second == nullptr)
        return false;

    // A living component can be without a handler, for instance when it is set to be not
    // accessible. It is then treated as gone, so a Node that is not the root has a handler to work
    // with.
    auto* handler = found->second->getAccessibilityHandler();

    if (handler == nullptr)
        return false;

    node = { false, handler };
    return true;
}

std::vector<juce::AccessibilityHandler*> AtspiTree::childrenOf (const Node& node)
{
    if (! node.isRoot)
        return node.handler->getChildren();

    // The root has the window as its one child, and none while the window is hidden. ChildCount,
    // GetChildAtIndex and GetIndexInParent go through this method too, so they agree with
    // GetChildren.
    if (auto* frame = window.isShowing() ? window.getAccessibilityHandler() : nullptr)
        return { frame };

    return {};
}

AtspiReference AtspiTree::rootReference() const
{
    return { busName, rootPath };
}

AtspiReference AtspiTree::referenceTo (const juce::AccessibilityHandler& handler)
{
    return { busName, pathFor (handler) };
}

AtspiTree::Node AtspiTree::parentNodeOf (const juce::AccessibilityHandler& handler)
{
    // JUCE's parent is the enclosing focus container, which lists the components within it
    // however deep they sit, so the tree reads the same going down as going up.
    if (auto* parent = handler.getParent())
        return { false, parent };

    return { true, nullptr };
}

// Climbing ends at the desktop that the registry named when the application was embedded, which
// joins this tree to the rest. A handler without a parent has the root above it.
AtspiReference AtspiTree::parentOf (const Node& node)
{
    if (node.isRoot)
        return desktop;

    const auto parent = parentNodeOf (*node.handler);
    return parent.isRoot ? rootReference() : referenceTo (*parent.handler);
}

std::vector<const char*> AtspiTree::interfacesOf (const Node& node) const
{
    // The root stops here because the tests below use node.handler, which is null for it.
    if (node.isRoot)
        return { accessibleInterface, applicationInterface };

    std::vector<const char*> result { accessibleInterface, componentInterface };

    // Action and Value are listed only where the handler has something to offer through them, so
    // the list can differ between components and change with time.
    if (! actionsOf (*node.handler).empty())
        result.push_back (actionInterface);

    if (node.handler->getValueInterface() != nullptr)
        result.push_back (valueInterface);

    return result;
}

//==============================================================================
DBusMessage* AtspiTree::answerCall (DBusMessage& call)
{
    const auto* path = dbus_message_get_path (&call);
    const auto* interface = dbus_message_get_interface (&call);
    const auto* member = dbus_message_get_member (&call);

    // D-Bus lets a caller leave the interface out. Such a call gets nullptr back instead of a
    // message, unlike the calls that go through the dispatch below.
    if (path == nullptr || interface == nullptr || member == nullptr)
        return nullptr;

    Node node;
    DBusMessage* answer = nullptr;

    // The cache has a path but is no node of the tree, so it is tested before findNode would
    // report it as gone. The isRoot tests keep the root away from answerComponent and
    // answerAction, which use node.handler at once; for the root those interfaces end in the
    // unknown-method error.
    if (std::strcmp (path, cachePath) == 0)
        answer = answerCache (call, member);
    else if (! findNode (path, node))
        answer = dbus_message_new_error (&call, "org.freedesktop.DBus.Error.UnknownObject", "That object is gone");
    else if (std::strcmp (interface, accessibleInterface) == 0)
        answer = answerAccessible (node, call, member);
    else if (std::strcmp (interface, componentInterface) == 0 && ! node.isRoot)
        answer = answerComponent (node, call, member);
    else if (std::strcmp (interface, actionInterface) == 0 && ! node.isRoot)
        answer = answerAction (node, call, member);
    else if (std::strcmp (interface, propertiesInterface) == 0)
        answer = answerProperties (node, call, member);

    // Catches each nullptr from the answerers, be it for an unknown member, for arguments of the
    // wrong type or for an interface with no branch above.
    if (answer == nullptr)
        answer = dbus_message_new_error (&call, DBUS_ERROR_UNKNOWN_METHOD, "No such method here");

    return answer;
}

DBusMessage* AtspiTree::answerCache (DBusMessage& call, const char* member)
{
    // Nothing is handed over in advance: a screen reader asks for each object as it needs it,
    // and so always reads it as it is.
    if (! isMember (member, "GetItems"))
        return nullptr;

    return reply (call, [] (DBusMessageIter& iter)
    {
        // Even an empty array carries the full type of its items, so a client that expects cache
        // entries can still read the reply.
        appendContainer (iter, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [] (DBusMessageIter&) {});
    });
}

// Serves the root and components alike, so node.handler is used only behind an isRoot test or
// through helpers that make one. Members that need a list of objects take it from childrenOf at
// the time of the call.
DBusMessage* AtspiTree::answerAccessible (const Node& node, DBusMessage& call, const char* member)
{
    if (isMember (member, "GetChildren"))
    {
        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_ARRAY, "(so)", [&] (DBusMessageIter& array)
            {
                // Being listed here may be the first mention of a child, in which case referenceTo
                // gives it its number now.
                for (auto* child : childrenOf (node))
                    appendReference (array, referenceTo (*child));
            });
        });
    }

    if (isMember (member, "GetChildAtIndex"))
    {
        int index = 0;

        if (! readInt (call, index))
            return nullptr;

        // With three children, 0 to 2 give a child, while -1 and 3 give AT-SPI's null object. A
        // wrong index is thus an ordinary answer and not an error.
        const auto children = childrenOf (node);
        const auto child = juce::isPositiveAndBelow (index, (int) children.size())
                             ? referenceTo (*children[(size_t) index])
                             : AtspiReference { busName, "/org/a11y/atspi/null" };

        return reply (call, [&] (DBusMessageIter& iter) { appendReference (iter, child); });
    }

    if (isMember (member, "GetIndexInParent"))
    {
        // Stays -1 for the root, and for a handler that its parent does not list at the moment:
        // once the window is hidden, the root's list is empty and the window is not found in it.
        auto index = -1;

        if (! node.isRoot)
        {
            const auto siblings = childrenOf (parentNodeOf (*node.handler));
            const auto found = std::find (siblings.begin(), siblings.end(), node.handler);
            index = found == siblings.end() ? -1 : (int) std::distance (siblings.begin(), found);
        }

        return reply (call, [&] (DBusMessageIter& iter) { appendInt (iter, index); });
    }

    if (isMember (member, "GetRole") || isMember (member, "GetRoleName") || isMember (member, "GetLocalizedRoleName"))
    {
        // Only the chosen side of the condition is evaluated, so roleOf does not meet the root's
        // null handler.
        const auto& role = node.isRoot ? applicationRole : roleOf (*node.handler);

        if (isMember (member, "GetRole"))
            return reply (call, [&] (DBusMessageIter& iter)
            {
                // The role travels as an unsigned 32-bit number, so the enum value is copied to a
                // variable of exactly that type, whose address libdbus can read.
                const dbus_uint32_t r = (dbus_uint32_t) role.atspiRole;
                dbus_message_iter_append_basic (&iter, DBUS_TYPE_UINT32, &r);
            });

        return reply (call, [&] (DBusMessageIter& iter) { appendString (iter, role.name); });
    }

    if (isMember (member, "GetState"))
    {
        // The root has no handler to take states from and reports none, but it still sends two
        // words, as the state set always has that length here.
        const auto words = node.isRoot ? std::array<dbus_uint32_t, 2> {} : statesOf (*node.handler);

        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_ARRAY, "u", [&] (DBusMessageIter& array)
            {
                for (auto word : words)
                    dbus_message_iter_append_basic (&array, DBUS_TYPE_UINT32, &word);
            });
        });
    }

    if (isMember (member, "GetAttributes"))
    {
        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_ARRAY, "{ss}", [&] (DBusMessageIter& array)
            {
                // One pair in an "a{ss}" dictionary, the same for the root and for components. The
                // key has to be appended before its value.
                appendContainer (array, DBUS_TYPE_DICT_ENTRY, nullptr, [&] (DBusMessageIter& entry)
                {
                    appendString (entry, "toolkit");
                    appendString (entry, "JUCE");
                });
            });
        });
    }

    if (isMember (member, "GetRelationSet"))
        return reply (call, [&] (DBusMessageIter& iter)
        {
            // No relations are reported, yet the element type is still given, so that the reply
            // reads as an empty list of them.
            appendContainer (iter, DBUS_TYPE_ARRAY, "(ua(so))", [] (DBusMessageIter&) {});
        });

    if (isMember (member, "GetApplication"))
        return reply (call, [&] (DBusMessageIter& iter) { appendReference (iter, rootReference()); });

    if (isMember (member, "GetInterfaces"))
    {
        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_ARRAY, "s", [&] (DBusMessageIter& array)
            {
                for (auto* name : interfacesOf (node))
                    appendString (array, name);
            });
        });
    }

    return nullptr;
}

DBusMessage* AtspiTree::answerComponent (const Node& node, DBusMessage& call, const char* member)
{
    // Relies on answerCall not to pass the root, as the handler is used without a test. The bounds
    // are read once, in screen coordinates, and converted later if the caller asks for others.
    auto& component = node.handler->getComponent();
    const auto screenBounds = component.getScreenBounds();

    if (isMember (member, "GetExtents"))
    {
        dbus_uint32_t coordType = 0;

        if (! readUint (call, coordType))
            return nullptr;

        // The answer holds x, y, width and height in one structure. GetPosition and GetSize append
        // their two numbers as separate arguments instead, and the shapes are not interchangeable
        // for a client that checks signatures.
        const auto b = inCoordinates (screenBounds, component, coordType);

        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter& s)
            {
                appendInt (s, b.getX());
                appendInt (s, b.getY());
                appendInt (s, b.getWidth());
                appendInt (s, b.getHeight());
            });
        });
    }

    if (isMember (member, "GetPosition"))
    {
        dbus_uint32_t coordType = 0;

        if (! readUint (call, coordType))
            return nullptr;

        const auto b = inCoordinates (screenBounds, component, coordType);
        return reply (call, [&] (DBusMessageIter& iter) { appendInt (iter, b.getX()); appendInt (iter, b.getY()); });
    }

    if (isMember (member, "GetSize"))
        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendInt (iter, screenBounds.getWidth());
            appendInt (iter, screenBounds.getHeight());
        });

    if (isMember (member, "GetLayer"))
        return reply (call, [&] (DBusMessageIter& iter)
        {
            // A component that is a desktop window of its own is in the window layer; one drawn
            // inside another component is a widget.
            const dbus_uint32_t layer = component.isOnDesktop() ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET;
            dbus_message_iter_append_basic (&iter, DBUS_TYPE_UINT32, &layer);
        });

    if (isMember (member, "GetAlpha"))
        return reply (call, [&] (DBusMessageIter& iter) { appendDouble (iter, 1.0); });

    if (isMember (member, "GrabFocus"))
    {
        // Read before the focus moves, since grabbing it can run the application's own focus code.
        // The reply says whether the component could take the focus, not whether it ended up with
        // it.
        const auto focusable = node.handler->getCurrentState().isFocusable();

        if (focusable)
            node.handler->grabFocus();

        return reply (call, [&] (DBusMessageIter& iter) { appendBool (iter, focusable); });
    }

    return nullptr;
}

DBusMessage* AtspiTree::answerAction (const Node& node, DBusMessage& call, const char* member)
{
    // One list serves the whole call, so the index is checked against the same actions it then
    // picks from.
    const auto available = actionsOf (*node.handler);

    if (isMember (member, "GetActions"))
    {
        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_ARRAY, "(sss)", [&] (DBusMessageIter& array)
            {
                for (auto* a : available)
                {
                    appendContainer (array, DBUS_TYPE_STRUCT, nullptr, [&] (DBusMessageIter& s)
                    {
                        appendString (s, a->name);
                        appendString (s, a->description);
                        appendString (s, "");
                    });
                }
            });
        });
    }

    // The members from here on take an index as their single argument, so it is read before they
    // are told apart. A call without one gets nullptr whatever its name.
    int index = 0;

    if (! readInt (call, index))
        return nullptr;

    // With two actions, 0 and 1 are valid; 2 or -1 leaves this null. DoAction then answers false,
    // and the text members answer with an empty string.
    const auto* action = juce::isPositiveAndBelow (index, (int) available.size()) ? available[(size_t) index] : nullptr;

    if (isMember (member, "DoAction"))
    {
        // Pressed once the reply is on its way: the press may change the tree, or open a loop of
        // its own, which the screen reader waiting for its answer should not have to sit through.
        if (action != nullptr)
        {
            // The component may be deleted before the message loop gets to this, so it is held by
            // a pointer that turns null, and its handler is fetched anew. The action's type is
            // carried rather than its index, which could mean another action by then.
            juce::MessageManager::callAsync ([component = juce::Component::SafePointer<juce::Component> (&node.handler->getComponent()),
                                              type = action->type]
            {
                if (component != nullptr)
                    if (auto* handler = component->getAccessibilityHandler())
                        handler->getActions().invoke (type);
            });
        }

        // True means that the action was found and queued. The reply is built before it has run,
        // so it says nothing of the outcome.
        return reply (call, [&] (DBusMessageIter& iter) { appendBool (iter, action != nullptr); });
    }

    // The null test comes first, as the later choices read from action. GetName and
    // GetLocalizedName share the last one. An unknown member gets a text here too, but the test
    // below keeps it from being sent.
    const auto* text = action == nullptr ? ""
                     : isMember (member, "GetDescription") ? action->description
                     : isMember (member, "GetKeyBinding") ? ""
                     : action->name;

    if (isMember (member, "GetName") || isMember (member, "GetLocalizedName")
        || isMember (member, "GetDescription") || isMember (member, "GetKeyBinding"))
        return reply (call, [&] (DBusMessageIter& iter) { appendString (iter, text); });

    return nullptr;
}

//==============================================================================
DBusMessage* AtspiTree::answerProperties (const Node& node, DBusMessage& call, const char* member)
{
    // libdbus points these into the call itself, so they stay valid while the call does and are
    // not freed here.
    const char* interface = nullptr;
    const char* name = nullptr;

    if (isMember (member, "Get"))
    {
        if (! dbus_message_get_args (&call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID))
            return nullptr;

        // appendProperty writes straight into a message, so the reply has to exist before it is
        // known whether the property does. If it does not, the reply is released and an error
        // takes its place.
        auto* answer = dbus_message_new_method_return (&call);
        DBusMessageIter iter;
        dbus_message_iter_init_append (answer, &iter);

        if (appendProperty (node, iter, interface, name))
            return answer;

        dbus_message_unref (answer);
        return dbus_message_new_error (&call, DBUS_ERROR_UNKNOWN_PROPERTY, "No such property here");
    }

    if (isMember (member, "GetAll"))
    {
        if (! dbus_message_get_args (&call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID))
            return nullptr;

        // Built once and shared by later calls. These names have to match the ones appendProperty
        // tests for, so a new property needs an entry here and a branch there, or Get and GetAll
        // will disagree.
        static const std::map<std::string, std::vector<const char*>> namesByInterface {
            { accessibleInterface,  { "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId" } },
            { applicationInterface, { "ToolkitName", "Version", "AtspiVersion", "Id" } },
            { actionInterface,      { "NActions" } },
            { valueInterface,       { "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text" } },
        };

        // An interface without an entry, such as Component, is not an error: the early return
        // below leaves the dictionary empty.
        const auto names = namesByInterface.find (interface);

        return reply (call, [&] (DBusMessageIter& iter)
        {
            appendContainer (iter, DBUS_TYPE_ARRAY, "{sv}", [&] (DBusMessageIter& array)
            {
                if (names == namesByInterface.end())
                    return;

                for (auto* n : names->second)
                {
                    appendContainer (array, DBUS_TYPE_DICT_ENTRY, nullptr, [&] (DBusMessageIter& entry)
                    {
                        // The key goes in first, then appendProperty adds the variant to the same
                        // entry, the order a dictionary entry requires.
                        appendString (entry, n);
                        appendProperty (node, entry, interface, n);
                    });
                }
            });
        });
    }

    if (isMember (member, "Set"))
    {
        // The registry numbers each application it knows; nothing else is written.
        DBusMessageIter iter, variant;

        if (dbus_message_iter_init (&call, &iter)
            && dbus_message_iter_get_arg_type (&iter) == DBUS_TYPE_STRING)
        {
            // Set's arguments are the interface, the property's name and the new value in a
            // variant, so the iterator steps over two strings before it enters the variant.
            dbus_message_iter_get_basic (&iter, &interface);
            dbus_message_iter_next (&iter);
            dbus_message_iter_get_basic (&iter, &name);
            dbus_message_iter_next (&iter);
            dbus_message_iter_recurse (&iter, &variant);

            // Accepts a single case: the root's Id as a 32-bit integer. The number is kept in
            // applicationId, from which appendProperty answers when Id is read back. Every other
            // Set, CurrentValue included, gets the read-only error.
            if (node.isRoot && std::strcmp (interface, applicationInterface) == 0 && std::strcmp (name, "Id") == 0
                && dbus_message_iter_get_arg_type (&variant) == DBUS_TYPE_INT32)
            {
                dbus_message_iter_get_basic (&variant, &applicationId);
                return dbus_message_new_method_return (&call);
            }
        }

        return dbus_message_new_error (&call, DBUS_ERROR_PROPERTY_READ_ONLY, "Read only");
    }

    return nullptr;
}

// Appends one property's value to `iter` as a variant and returns true, or appends nothing and
// returns false. Get and GetAll share it, so a property reads the same through either.
bool AtspiTree::appendProperty (const Node& node, DBusMessageIter& iter, const std::string& interface, const std::string& name)
{
    // The signature has to describe exactly what `fill` appends, such as "i" for appendInt, as
    // libdbus checks one against the other. It returns true so that each branch below can write
    // its value and leave in one statement.
    const auto variant = [&iter] (const char* signature, auto&& fill)
    {
        appendContainer (iter, DBUS_TYPE_VARIANT, signature, fill);
        return true;
    };

    // Null for the root, so the Accessible branches test isRoot before they use it. `value` is
    // null for the root as well, and for a component that has no value.
    const auto* handler = node.handler;
    auto* value = handler != nullptr ? handler->getValueInterface() : nullptr;

    if (interface == accessibleInterface)
    {
        if (name == "Name")
            return variant ("s", [&] (DBusMessageIter& v) { appendString (v, node.isRoot ? applicationName : handler->getTitle()); });

        if (name == "Description")
            return variant ("s", [&] (DBusMessageIter& v) { appendString (v, node.isRoot ? juce::String() : handler->getDescription()); });

        if (name == "Parent")
            return variant ("(so)", [&] (DBusMessageIter& v) { appendReference (v, parentOf (node)); });

        // Counted from the list that GetChildren sends, so indices from 0 up to this number less
        // one are valid for GetChildAtIndex.
        if (name == "ChildCount")
            return variant ("i", [&] (DBusMessageIter& v) { appendInt (v, (int) childrenOf (node).size()); });

        if (name == "Locale")
            return variant ("s", [&] (DBusMessageIter& v) { appendString (v, juce::SystemStats::getUserLanguage()); });

        if (name == "AccessibleId")
            return variant ("s", [&] (DBusMessageIter& v)
            {
                appendString (v, node.isRoot ? juce::String() : handler->getComponent().getComponentID());
            });
    }

    // On a component this is passed over, and the property is reported as unknown.
    if (interface == applicationInterface && node.isRoot)
    {
        if (name == "ToolkitName")
            return variant ("s", [] (DBusMessageIter& v) { appendString (v, "JUCE"); });

        if (name == "Version")
            return variant ("s", [] (DBusMessageIter& v) { appendString (v, juce::SystemStats::getJUCEVersion()); });

        if (name == "AtspiVersion")
            return variant ("s", [] (DBusMessageIter& v) { appendString (v, "2.1"); });

        if (name == "Id")
            return variant ("i", [&] (DBusMessageIter& v) { appendInt (v, applicationId); });
    }

    // The count is of actionsOf, the list that DoAction indexes, so it covers only the kinds of
    // action in the table above and not whatever else the handler may support.
    if (interface == actionInterface && handler != nullptr && name == "NActions")
        return variant ("i", [&] (DBusMessageIter& v) { appendInt (v, (int) actionsOf (*handler).size()); });

    if (interface == valueInterface && value != nullptr)
    {
        // A value given as text has no range: its numbers are left at zero, its words in Text.
        const auto range = value->getRange();

        // A slider from 0 to 127 in steps of 1 answers 0, 127 and 1 for minimum, maximum and
        // increment. The range is tested before each number is read, since without a valid one
        // there are no limits to report.
        if (name == "MinimumValue")
            return variant ("d", [&] (DBusMessageIter& v) { appendDouble (v, range.isValid() ? range.getMinimumValue() : 0.0); });

        if (name == "MaximumValue")
            return variant ("d", [&] (DBusMessageIter& v) { appendDouble (v, range.isValid() ? range.getMaximumValue() : 0.0); });

        if (name == "MinimumIncrement")
            return variant ("d", [&] (DBusMessageIter& v) { appendDouble (v, range.isValid() ? range.getInterval() : 0.0); });

        if (name == "CurrentValue")
            return variant ("d", [&] (DBusMessageIter& v) { appendDouble (v, range.isValid() ? value->getCurrentValue() : 0.0); });

        // Given with or without a range, so a slider can be read out in the words its component
        // shows as well as by its number.
        if (name == "Text")
            return variant ("s", [&] (DBusMessageIter& v) { appendString (v, value->getCurrentValueAsString()); });
    }

    // Nothing has been appended on the way here. Get depends on that false to throw its reply away
    // and answer with an error.
    return false;
}
