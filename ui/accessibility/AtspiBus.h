#pragma once

#include "AtspiTree.h"

#include <optional>

/**
    Finding the desktop's accessibility bus and joining it. Each call blocks for at most a
    second or two, so they run away from the message thread.
*/
namespace AtspiBus
{
    /** A private connection to the accessibility bus, with the application's root embedded
        in the desktop, and the desktop's reference that the registry answered with.
    */
    struct Joined
    {
        DBusConnection* connection = nullptr;
        std::string ownName;
        AtspiReference desktop;
    };

    /** Whether there may be an accessibility bus to ask for, known without asking anyone: where
        this is false, nothing is started at all.
    */
    bool mayBeRunning();

    /** Joins the accessibility bus, or nothing where none runs. A session bus that has none is
        not asked to start one: a screen reader that runs has started it already.
    */
    std::optional<Joined> join();
}
