// What the update controller asks of the engine that checks, schedules and downloads.
#pragma once

#include "Updater/Appcast.hpp"

namespace sayvelo {

/// Told by the engine what a check found. Called on the main thread.
class UpdateEngineDelegate {
public:
    virtual ~UpdateEngineDelegate() = default;
    virtual void didFindValidUpdate(const AppcastItem &item) = 0;
    virtual void didNotFindUpdate() = 0;
};

/// Checks the feed on its own schedule and on request, with its own dialogs. Main thread only;
/// owned by the update controller.
class UpdateEngine {
public:
    virtual ~UpdateEngine() = default;
    /// A check the user asked for: progress, result and download dialogs follow.
    virtual void checkForUpdates() = 0;
};

} // namespace sayvelo
