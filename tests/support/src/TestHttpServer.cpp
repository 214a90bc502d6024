// The scripted HTTP server, on cpp-httplib.
#include "TestSupport/TestHttpServer.hpp"

#include <Core/ManualClock.hpp>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

namespace sayvelo::test {
namespace {

// httplib parses multipart bodies itself and hands the raw bytes to no reader, so the content
// type is disguised with this prefix until the body has been read, and restored when recorded.
constexpr std::string_view kHiddenMultipart = "x-recorded-";

// The unsigned char parameter matters: std::tolower() is undefined for negative values, which a
// plain char can hold.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// The source yields 64 KiB at a time and never ends by itself, so the transfer lasts until the
// client hangs up or the server stops and writing fails.
ScriptedResponse endlessResponse()
{
    ScriptedResponse response;
    response.pieces = [](std::stop_token) -> std::optional<std::string> {
        return std::string(64 * 1024, 'x');
    };
    return response;
}

// Moves the manual clock forward by `every` before handing out each one-space piece. With 3 pieces
// and 100 ms the clock gains 300 ms while hardly any real time passes. The clock is captured by
// reference and must outlive the response.
ScriptedResponse drippingResponse(ManualClock &clock, std::chrono::milliseconds every, int pieces)
{
    ScriptedResponse response;
    response.pieces = [&clock, every,
                       left = pieces](std::stop_token stop) mutable -> std::optional<std::string> {
        if (left-- > 0) {
            clock.advance(every);
            return std::string(" ");
        }
        // Once the pieces are used up, the body stays open for up to 10 real seconds. Nothing
        // notifies this condition variable; a stop request ends the wait early through the token.
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
        return std::nullopt;
    };
    return response;
}

std::string RecordedRequest::header(const std::string &name) const
{
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string &name) const
{
    return headers.count(lower(name)) > 0;
}

// State shared by the test's thread and the server's workers. handle() records each request,
// chooses a response and sends it, while the public methods read or change the same fields. The
// mutex guards the request list, queue, handler, stopping flag and abandoned count; `changed`
// announces both new requests and a stop, so each waiter tests its own condition.
struct TestHttpServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<RecordedRequest> requests;
    std::deque<ScriptedResponse> queue;
    Handler handler;
    bool stopping = false;
    std::stop_source stopSource;
    // Counts streamed responses cut short because the client could no longer be written to.
    std::size_t abandoned = 0;

    // Returns false when the server stopped during the wait.
    bool waitOrStop(std::chrono::milliseconds duration, bool forever)
    {
        std::unique_lock lock(mutex);
        if (forever) {
            // A stall has no time limit, so the one way out is a stop, and the result is false.
            changed.wait(lock, [&] { return stopping; });
            return false;
        }
        // wait_for() returns the value of `stopping`: true means the server stopped, false means
        // the full duration passed, hence the negation.
        return !changed.wait_for(lock, duration, [&] { return stopping; });
    }

    // Runs on a worker thread, possibly for several requests at once. The request is recorded
    // before any delay or stall, so a test can wait for its arrival while the response is still
    // held back.
    void handle(const httplib::Request &req, httplib::Response &res, std::string body)
    {
        RecordedRequest recorded;
        recorded.method = req.method;
        recorded.path = req.path;
        for (const auto &[name, value] : req.params) {
            recorded.query.emplace_back(name, value);
        }
        for (const auto &[name, value] : req.headers) {
            // Undoes the disguise, so "x-recorded-multipart/form-data; boundary=b" is recorded as
            // the client sent it. Names are stored in lower case because header() and hasHeader()
            // look them up that way.
            recorded.headers.emplace(lower(name), value.starts_with(kHiddenMultipart)
                                                      ? value.substr(kHiddenMultipart.size())
                                                      : value);
        }
        recorded.body = std::move(body);

        ScriptedResponse response;
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            // A handler takes precedence and leaves the queue untouched. Without one, each request
            // consumes the oldest queued response, and an empty queue gives the 404.
            current = handler;
            if (!current) {
                if (queue.empty()) {
                    response.status = 404;
                    response.body = R"({"error":"no scripted response"})";
                } else {
                    response = std::move(queue.front());
                    queue.pop_front();
                }
            }
        }
        changed.notify_all();
        if (current) {
            // Called on a copy and without the mutex, so the handler may use the server's own
            // methods, such as requests() or enqueue(), without deadlocking.
            response = current(recorded);
        }
        // stall wins over delay: the response is then held until the server stops, and ends as a
        // 503.
        if (response.stall || response.delay.count() > 0) {
            if (!waitOrStop(response.delay, response.stall)) {
                res.status = 503;
                return;
            }
        }
        res.status = response.status;
        for (const auto &[name, value] : response.headers) {
            res.set_header(name, value);
        }
        if (response.pieces) {
            auto pieces = std::move(response.pieces);
            // The provider runs after handle() has returned, so it owns the piece source instead
            // of referring to the local response.
            res.set_chunked_content_provider(
                response.contentType, [this, pieces](size_t, httplib::DataSink &sink) {
                    while (auto piece = pieces(stopSource.get_token())) {
                        // Either test can be the first to notice that the client hung up.
                        // Returning false without done() leaves the chunked body unterminated.
                        if (!sink.write(piece->data(), piece->size()) || !sink.is_writable()) {
                            std::lock_guard lock(mutex);
                            ++abandoned;
                            return false;
                        }
                    }
                    // The source also ends when the server stops; that must not look to the client
                    // like a complete body.
                    if (stopSource.stop_requested()) {
                        return false;
                    }
                    sink.done();
                    return true;
                });
            return;
        }
        // stallAfterChunks also counts without chunks: the client then gets the headers and no
        // body.
        if (!response.chunks.empty() || response.stallAfterChunks) {
            auto shared = std::make_shared<ScriptedResponse>(std::move(response));
            res.set_chunked_content_provider(
                shared->contentType, [this, shared](size_t, httplib::DataSink &sink) {
                    for (std::size_t i = 0; i < shared->chunks.size(); ++i) {
                        // The pause falls between chunks, not before the first: three chunks with
                        // a 50 ms delay take about 100 ms.
                        if (i > 0 && shared->chunkDelay.count() > 0 &&
                            !waitOrStop(shared->chunkDelay, false)) {
                            return false;
                        }
                        const auto &chunk = shared->chunks[i];
                        if (!sink.write(chunk.data(), chunk.size()) || !sink.is_writable()) {
                            std::lock_guard lock(mutex);
                            ++abandoned;
                            return false;
                        }
                    }
                    // A hang-up counts as abandoned, while a server stop ends the loop without
                    // being counted.
                    if (shared->stallAfterChunks) {
                        // Keep probing so a client that hangs up is noticed.
                        while (waitOrStop(std::chrono::milliseconds(20), false)) {
                            if (!sink.is_writable()) {
                                std::lock_guard lock(mutex);
                                ++abandoned;
                                return false;
                            }
                        }
                        return false;
                    }
                    if (shared->closeEarly) {
                        return false;
                    }
                    sink.done();
                    return true;
                });
            return;
        }
        if (response.closeEarly) {
            auto shared = std::make_shared<std::string>(std::move(response.body));
            // Announces one byte more than the body has and sends half of it: for "abcdef" the
            // client is promised 7 bytes, gets 3, and then the connection ends. An empty body
            // promises 1 byte and sends none.
            res.set_content_provider(shared->size() + 1, response.contentType,
                                     [shared](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset == 0 && !shared->empty()) {
                                             sink.write(shared->data(), shared->size() / 2);
                                             return true;
                                         }
                                         return false;
                                     });
            return;
        }
        res.set_content(response.body, response.contentType);
    }
};

// Routes every path to handle(), binds a free loopback port, and returns once the server is
// running, so baseUrl() can be used at once.
TestHttpServer::TestHttpServer() : m_impl(std::make_unique<Impl>())
{
    auto plain = [this](const httplib::Request &req, httplib::Response &res) {
        m_impl->handle(req, res, req.body);
    };
    // Taking the body through the content reader hands over its raw bytes, which are collected in
    // full before handle() runs.
    auto withBody = [this](const httplib::Request &req, httplib::Response &res,
                           const httplib::ContentReader &reader) {
        std::string body;
        reader([&](const char *data, size_t length) {
            body.append(data, length);
            return true;
        });
        m_impl->handle(req, res, std::move(body));
    };
    auto &server = m_impl->server;
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &) {
        // The request object is not const inside httplib; only the callback's view is.
        auto &request = const_cast<httplib::Request &>(req);
        const auto it = request.headers.find("Content-Type");
        if (it != request.headers.end() && it->second.starts_with("multipart/form-data")) {
            it->second.insert(0, kHiddenMultipart);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get(".*", plain);
    server.Options(".*", plain);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    server.Delete(".*", withBody);
    server.set_keep_alive_timeout(30);
    m_port = server.bind_to_any_port("127.0.0.1");
    if (m_port <= 0) {
        throw std::runtime_error("test server: cannot bind 127.0.0.1");
    }
    // The server's workers start here rather than in its own thread, so that once this returns
    // it serves, also where a test then lowers this process's thread limit. Its thread takes
    // the pool over (and shuts it down when it stops listening).
    auto *pool = new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT);
    // httplib deletes the pool it gets here. The same pointer would come back on a second call, so
    // this server can listen just once.
    server.new_task_queue = [pool]() -> httplib::TaskQueue * { return pool; };
    m_impl->thread = std::thread([this] { m_impl->server.listen_after_bind(); });
    while (!m_impl->server.is_running()) {
        std::this_thread::yield();
    }
}

TestHttpServer::~TestHttpServer()
{
    stop();
}

// Releases waiting workers first and then joins; in the other order the join could hang on a
// stalled response. A second call does no harm, which the destructor relies on after an explicit
// stop().
void TestHttpServer::stop()
{
    {
        std::lock_guard lock(m_impl->mutex);
        // Changed under the mutex so that a worker about to sleep in waitOrStop() cannot miss the
        // notification.
        m_impl->stopping = true;
    }
    m_impl->stopSource.request_stop();
    m_impl->changed.notify_all();
    m_impl->server.stop();
    if (m_impl->thread.joinable()) {
        m_impl->thread.join();
    }
}

std::string TestHttpServer::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void TestHttpServer::enqueue(ScriptedResponse response)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->queue.push_back(std::move(response));
}

// Affects requests that have not yet picked their response. An empty handler switches back to the
// queue.
void TestHttpServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_impl->mutex);
    m_impl->handler = std::move(handler);
}

std::vector<RecordedRequest> TestHttpServer::requests() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests;
}

std::size_t TestHttpServer::requestCount() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->requests.size();
}

// The count runs from the server's start, since recorded requests are never removed: to wait for a
// second request, pass 2.
bool TestHttpServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_impl->mutex);
    return m_impl->changed.wait_for(lock, timeout,
                                    [&] { return m_impl->requests.size() >= count; });
}

// Covers the piece and chunk streams. A client that leaves during the initial delay or a
// closeEarly body is not counted.
std::size_t TestHttpServer::abandonedResponses() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->abandoned;
}

} // namespace sayvelo::test
