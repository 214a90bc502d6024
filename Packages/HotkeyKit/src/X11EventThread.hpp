// An X connection of its own, owned and used by one thread that waits for its events.
#pragma once

#include <Core/UniqueFunction.hpp>

#include <X11/Xlib.h>

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sayvelo {

/// An X protocol error seen on the connection.
struct X11ProtocolError {
    unsigned char errorCode;
    unsigned char majorCode;
};

/// The X server connection closed before the work could run.
class X11ConnectionLost : public std::runtime_error {
public:
    X11ConnectionLost() : std::runtime_error("the X server connection is closed") {}
};

/// Opens a display connection on a thread of its own and hands every event to a handler there.
/// Work that needs the connection runs on that thread through `call`, so Xlib is only ever used
/// by one thread per connection. Protocol errors never reach the process-wide Xlib error handler
/// (whose default ends the process): they are collected for `takeErrors`. Any thread for `call`;
/// the handler and the functions given to `call` run on the connection's thread. Owned by the
/// backend that made it.
class X11EventThread {
public:
    using EventHandler = std::function<void(Display *, XEvent &)>;

    /// Opens the display named by $DISPLAY and runs `setUp` on the new thread before any event
    /// is read. Returns nothing when the display cannot be opened, or when the kernel refuses
    /// the thread (logged).
    static std::unique_ptr<X11EventThread> open(EventHandler handler,
                                                std::function<void(Display *)> setUp = {});
    /// Stops the thread and closes the connection (which also releases every grab made on it).
    /// Must not be called from the connection's thread.
    ~X11EventThread();

    X11EventThread(const X11EventThread &) = delete;
    X11EventThread &operator=(const X11EventThread &) = delete;

    /// Runs `work` on the connection's thread and returns its result (or rethrows its
    /// exception). Blocks the caller until done; called on the connection's thread it runs at
    /// once. Throws `X11ConnectionLost` when the connection is gone.
    template <typename Work> auto call(Work work) -> decltype(work(static_cast<Display *>(nullptr)))
    {
        using Result = decltype(work(static_cast<Display *>(nullptr)));
        if (std::this_thread::get_id() == m_thread.get_id()) {
            return work(m_display);
        }
        std::packaged_task<Result()> task(
            [this, work = std::move(work)]() mutable { return work(m_display); });
        auto future = task.get_future();
        if (!post(UniqueFunction<void()>([task = std::move(task)]() mutable { task(); }))) {
            throw X11ConnectionLost();
        }
        try {
            return future.get();
        } catch (const std::future_error &) {
            throw X11ConnectionLost();
        }
    }

    /// Collects the protocol errors seen since the last call. Connection thread only.
    std::vector<X11ProtocolError> takeErrors();

private:
    explicit X11EventThread(EventHandler handler);
    bool post(UniqueFunction<void()> work);
    void run(std::stop_token stop, std::function<void(Display *)> setUp, std::promise<bool> opened);
    void wake();

    EventHandler m_handler;
    Display *m_display = nullptr;
    int m_wakeFd = -1;
    std::mutex m_mutex;
    std::deque<UniqueFunction<void()>> m_work;
    bool m_finished = false;
    std::vector<X11ProtocolError> m_errors;
    std::jthread m_thread;
};

} // namespace sayvelo
