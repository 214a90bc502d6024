// A local HTTP server for tests: records every request and answers with scripted responses.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace sayvelo {
class ManualClock;
}

namespace sayvelo::test {

/// One request as the server received it; the body is the raw bytes (multipart included).
struct RecordedRequest {
    std::string method;
    std::string path;
    /// Query parameters in arrival order.
    std::vector<std::pair<std::string, std::string>> query;
    /// Header names in lower case.
    std::multimap<std::string, std::string> headers;
    std::string body;

    /// The first value of header `name` (any case), or "".
    std::string header(const std::string &name) const;
    bool hasHeader(const std::string &name) const;
};

/// What the server answers with.
struct ScriptedResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "application/json";
    /// Sent with a Content-Length when `chunks` is empty.
    std::string body;
    /// When non-empty, sent with chunked transfer encoding, one write per entry.
    std::vector<std::string> chunks;
    /// Pause before each chunk after the first.
    std::chrono::milliseconds chunkDelay{0};
    /// Hold the request this long before answering.
    std::chrono::milliseconds delay{0};
    /// Hold the request until the server stops (a dead peer); `delay` is ignored.
    bool stall = false;
    /// After the chunks (or half the body), drop the connection without finishing the response.
    bool closeEarly = false;
    /// After the chunks, keep the response open without more data until the server stops.
    bool stallAfterChunks = false;
    /// When set, the body is sent chunked, one write per piece this gives, until it gives none
    /// (the body ends there), the client goes away or the server stops. It runs on the server's
    /// thread and may wait (a drip the test paces), but must return once `stop` is requested,
    /// which the server does when it stops.
    std::function<std::optional<std::string>(std::stop_token stop)> pieces;
};

/// A 200 answer whose body never ends: pieces of 64 KiB for as long as the client reads.
ScriptedResponse endlessResponse();
/// A 200 answer that sends one byte (a space) at a time, moving `clock` on by `every` before
/// each: a peer that keeps a request on that clock busy without ever letting it go idle. After
/// `pieces` of them it holds the answer open without moving the clock, until the server stops;
/// a client that would wait for ever sees the body end after 10 s instead, so its test fails
/// rather than hangs. `clock` outlives the server.
ScriptedResponse drippingResponse(ManualClock &clock, std::chrono::milliseconds every, int pieces);

/// An HTTP/1.1 server on 127.0.0.1 at a free port, serving on its own threads from construction
/// until destruction. Responses come from the handler when one is set, else from the queue
/// (FIFO), else 404. Any thread; serialises internally. Owned by the test.
class TestHttpServer {
public:
    using Handler = std::function<ScriptedResponse(const RecordedRequest &)>;

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    int port() const { return m_port; }
    /// "http://127.0.0.1:<port>".
    std::string baseUrl() const;

    void enqueue(ScriptedResponse response);
    /// The handler runs on the server's threads until `stop` or destruction, a request already
    /// in hand included: what it reads must outlive the server, or its owner stops the server
    /// before that goes.
    void setHandler(Handler handler);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    /// Waits (real time) until `count` requests have arrived; returns whether they did.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    /// Number of responses whose sending ended because the client went away.
    std::size_t abandonedResponses() const;

    /// Stops serving and releases stalled requests; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace sayvelo::test
