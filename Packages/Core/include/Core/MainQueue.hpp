// The queue of the main thread, on which replies and user-interface work run.
#pragma once

#include "Core/UniqueFunction.hpp"

namespace sayvelo {

/// Runs posted tasks one at a time, in order, on the main thread. `post` may be called from any
/// thread. The application's is the Qt event loop; tests use `ManualMainQueue`.
class MainQueue {
public:
    virtual ~MainQueue() = default;
    virtual void post(UniqueFunction<void()> task) = 0;
};

} // namespace sayvelo
