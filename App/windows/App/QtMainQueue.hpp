// The application's main queue: the Qt event loop of the GUI thread.
#pragma once

#include <Core/MainQueue.hpp>

#include <QObject>
#include <QPointer>

namespace sayvelo {

/// Posts each task as a queued call on the GUI thread, in order. Tasks still queued when the
/// queue is destroyed never run. `post` from any thread; create and destroy it on the GUI
/// thread. Owned by the application object, which every screen reaches it through.
class QtMainQueue final : public MainQueue {
public:
    QtMainQueue();
    ~QtMainQueue() override;
    void post(UniqueFunction<void()> task) override;

private:
    // Lives on the GUI thread; deleting it discards the calls queued on it.
    QObject *m_context;
};

} // namespace sayvelo
