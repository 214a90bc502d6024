// The connection thread: opens the display, runs posted work and dispatches events.
#include "X11EventThread.hpp"

#include <Core/Log.hpp>

#include <X11/Xlibint.h>
#include <X11/Xproto.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace sayvelo {

namespace {

// Xlib calls an extension's error hook, per display, before the process-wide handler; the hook
// runs on the thread that made the failing call, which is always the connection's own thread.
thread_local std::vector<X11ProtocolError> *t_errors = nullptr;

// Without this, a lost server connection ends the whole process from inside Xlib.
void noteConnectionLost(Display *, void *userData)
{
    *static_cast<bool *>(userData) = true;
}

int collectError(Display *, xError *error, XExtCodes *, int *)
{
    if (t_errors) {
        t_errors->push_back({error->errorCode, error->majorCode});
    }
    return 1; // handled: the process-wide handler is not called
}

} // namespace

std::unique_ptr<X11EventThread> X11EventThread::open(EventHandler handler,
                                                     std::function<void(Display *)> setUp)
{
    // Since libX11 1.8 this is implied; older versions need it before threads use Xlib.
    static const bool threadsInitialised = XInitThreads() != 0;
    (void)threadsInitialised;

    std::unique_ptr<X11EventThread> connection(new X11EventThread(std::move(handler)));
    if (connection->m_wakeFd < 0) {
        return nullptr;
    }
    std::promise<bool> opened;
    auto openedFuture = opened.get_future();
    try {
        connection->m_thread =
            std::jthread([self = connection.get(), setUp = std::move(setUp),
                          opened = std::move(opened)](std::stop_token stop) mutable {
                self->run(std::move(stop), std::move(setUp), std::move(opened));
            });
    } catch (const std::system_error &error) {
        // No connection without its thread; the caller treats it as a display it cannot open.
        Log::make("X11EventThread")->error("connection.thread failed reason={}", error.what());
        return nullptr;
    }
    if (!openedFuture.get()) {
        return nullptr; // the destructor joins the finished thread
    }
    return connection;
}

X11EventThread::X11EventThread(EventHandler handler)
    : m_handler(std::move(handler)), m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

X11EventThread::~X11EventThread()
{
    if (m_thread.joinable()) {
        m_thread.request_stop();
        wake();
        m_thread.join();
    }
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
    }
}

std::vector<X11ProtocolError> X11EventThread::takeErrors()
{
    return std::exchange(m_errors, {});
}

bool X11EventThread::post(UniqueFunction<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finished) {
            return false;
        }
        m_work.push_back(std::move(work));
    }
    wake();
    return true;
}

void X11EventThread::wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_wakeFd, &one, sizeof one);
}

void X11EventThread::run(std::stop_token stop, std::function<void(Display *)> setUp,
                         std::promise<bool> opened)
{
    t_errors = &m_errors;
    m_display = XOpenDisplay(nullptr);
    if (!m_display) {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        opened.set_value(false);
        return;
    }
    bool connectionLost = false;
    XSetIOErrorExitHandler(m_display, &noteConnectionLost, &connectionLost);
    XExtCodes *codes = XAddExtension(m_display);
    XESetError(m_display, codes->extension, &collectError);
    if (setUp) {
        setUp(m_display);
    }
    // A round trip, so the server has applied the set-up before the opener goes on.
    XSync(m_display, False);
    opened.set_value(true);

    const int xFd = ConnectionNumber(m_display);
    while (true) {
        std::deque<UniqueFunction<void()>> work;
        {
            std::lock_guard lock(m_mutex);
            work.swap(m_work);
        }
        for (auto &item : work) {
            item();
        }
        // Posted work may have read events into Xlib's queue; drain it before waiting.
        while (!connectionLost && XPending(m_display) > 0) {
            XEvent event;
            XNextEvent(m_display, &event);
            m_handler(m_display, event);
        }
        if (connectionLost) {
            break;
        }
        if (stop.stop_requested()) {
            bool idle;
            {
                std::lock_guard lock(m_mutex);
                idle = m_work.empty();
            }
            if (idle) {
                break;
            }
            continue;
        }
        pollfd fds[2] = {{xFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] auto readBytes = ::read(m_wakeFd, &count, sizeof count);
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) {
            break; // the server went away
        }
    }
    std::deque<UniqueFunction<void()>> abandoned;
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        abandoned.swap(m_work);
    }
    abandoned.clear(); // their callers see a broken promise
    if (!connectionLost) {
        XCloseDisplay(m_display);
    }
    m_display = nullptr;
    t_errors = nullptr;
}

} // namespace sayvelo
