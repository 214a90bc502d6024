// Queued calls on a context object of the GUI thread.
#include "App/QtMainQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <memory>

namespace sayvelo {

QtMainQueue::QtMainQueue() : m_context(new QObject)
{
    if (auto *app = QCoreApplication::instance()) {
        m_context->moveToThread(app->thread());
    }
}

QtMainQueue::~QtMainQueue()
{
    delete m_context;
}

void QtMainQueue::post(UniqueFunction<void()> task)
{
    // Qt copies the functor it queues, and a task may own move-only state.
    auto shared = std::make_shared<UniqueFunction<void()>>(std::move(task));
    QMetaObject::invokeMethod(m_context, [shared] { (*shared)(); }, Qt::QueuedConnection);
}

} // namespace sayvelo
