// The scripted WebSocket server, on Boost.Beast. One io_context thread runs every connection.
#include "TestSupport/TestWebSocketServer.hpp"

#include "TestSupport/TestCertificates.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include <openssl/ssl.h>

namespace sayvelo::test {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

// Used both when headers are recorded and when header() looks them up, which makes the lookup
// case-insensitive.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// What a connection reports back to the server; implemented by the server's state.
class Recorder {
public:
    virtual ~Recorder() = default;
    virtual const TestWebSocketServer::Options &options() const = 0;
    virtual void handshake(WebSocketHandshakeRequest request) = 0;
    virtual void message(WebSocketMessage message) = 0;
    virtual void clientClosed(unsigned short code) = 0;
    virtual void ended() = 0;
};

// Hides the stream type, so the server can hold plain and TLS connections through one pointer. Its
// methods run on the server thread, which is why sessions need no lock.
class Session {
public:
    virtual ~Session() = default;
    virtual void start() = 0;
    virtual void perform(ServerAction action) = 0;
};

// One connection, from the raw socket to its end: optional TLS handshake, HTTP request, then
// either a plain HTTP answer or the WebSocket upgrade followed by a read loop. Outgoing actions go
// through a queue that pump() works off one by one. Each pending operation holds a shared_ptr to
// the session, so it lives as long as something is outstanding and is destroyed after the last
// callback.
template <typename Stream>
class SessionOver final : public Session, public std::enable_shared_from_this<SessionOver<Stream>> {
public:
    static constexpr bool kSecure = !std::is_same_v<Stream, beast::tcp_stream>;

    // tls may be null for a plain stream, but the secure variant dereferences it. The recorder is
    // kept by reference and must outlive the session.
    SessionOver(tcp::socket socket, ssl::context *tls, Recorder &recorder)
        : m_ws(makeStream(std::move(socket), tls)), m_recorder(recorder)
    {
    }

    void start() override
    {
        auto self = this->shared_from_this();
        if constexpr (kSecure) {
            m_ws.next_layer().async_handshake(ssl::stream_base::server,
                                              [self](const boost::system::error_code &ec) {
                                                  if (ec) {
                                                      // A failed TLS handshake counts as an ended
                                                      // connection, though no WebSocket handshake was
                                                      // recorded for it.
                                                      self->end();
                                                      return;
                                                  }
                                                  self->readRequest();
                                              });
        } else {
            readRequest();
        }
    }

    // Must run on the server thread. Actions are carried out in the order they were queued.
    void perform(ServerAction action) override
    {
        m_outbox.push_back(std::move(action));
        pump();
    }

private:
    static websocket::stream<Stream> makeStream(tcp::socket socket, ssl::context *tls)
    {
        if constexpr (kSecure) {
            return websocket::stream<Stream>(beast::tcp_stream(std::move(socket)), *tls);
        } else {
            (void)tls;
            return websocket::stream<Stream>(std::move(socket));
        }
    }

    // Reads the upgrade request by hand instead of leaving it to async_accept(), so it can be
    // recorded and rejected before any upgrade takes place.
    void readRequest()
    {
        auto self = this->shared_from_this();
        http::async_read(m_ws.next_layer(), m_buffer, m_request,
                         [self](const boost::system::error_code &ec, std::size_t) {
                             if (ec) {
                                 self->end();
                                 return;
                             }
                             self->onRequest();
                         });
    }

    void onRequest()
    {
        WebSocketHandshakeRequest recorded;
        recorded.target = std::string(m_request.target());
        for (const auto &field : m_request) {
            recorded.headers.emplace(lower(std::string(field.name_string())),
                                     std::string(field.value()));
        }
        if constexpr (kSecure) {
            // Gives the host name the client asked for during the TLS handshake, or null when it
            // sent none; serverName then keeps its default.
            if (const char *name = SSL_get_servername(m_ws.next_layer().native_handle(),
                                                      TLSEXT_NAMETYPE_host_name)) {
                recorded.serverName = name;
            }
        }
        // Recorded ahead of the checks below, so rejected and non-WebSocket requests also show up
        // in handshakes().
        m_recorder.handshake(std::move(recorded));
        const auto &options = m_recorder.options();
        if (!websocket::is_upgrade(m_request)) {
            respond(http::status::upgrade_required, "");
            return;
        }
        // Zero means accept. Another value, such as 401, is sent as the HTTP status together with
        // rejectBody.
        if (options.rejectStatus != 0) {
            respond(static_cast<http::status>(options.rejectStatus), options.rejectBody);
            return;
        }
        auto self = this->shared_from_this();
        m_ws.async_accept(m_request, [self](const boost::system::error_code &ec) {
            if (ec) {
                self->end();
                return;
            }
            // Has to be set before the onConnect actions are performed, because pump() sends
            // nothing until then.
            self->m_accepted = true;
            for (const auto &action : self->m_recorder.options().onConnect) {
                self->perform(action);
            }
            self->read();
        });
    }

    // Answers with plain HTTP instead of an upgrade, then closes the socket and reports the
    // connection as ended.
    void respond(http::status status, const std::string &body)
    {
        // async_write() refers to the response until it completes, so the callback shares
        // ownership of it. The 11 stands for HTTP/1.1.
        auto response = std::make_shared<http::response<http::string_body>>(status, 11);
        response->set(http::field::content_type, "application/json");
        response->body() = body;
        response->keep_alive(false);
        // Fills in Content-Length from the body, so it must come after the body is set.
        response->prepare_payload();
        auto self = this->shared_from_this();
        http::async_write(m_ws.next_layer(), *response,
                          [self, response](const boost::system::error_code &, std::size_t) {
                              self->dropSocket();
                              self->end();
                          });
    }

    // Keeps one read outstanding by starting the next from the callback. This also lets Beast
    // answer pings and close frames, and it is how a lost connection is noticed.
    void read()
    {
        auto self = this->shared_from_this();
        m_ws.async_read(m_readBuffer, [self](const boost::system::error_code &ec, std::size_t) {
            if (ec) {
                // This error means a closing handshake took place, so there is a close code to
                // record. Other errors, such as a dropped connection, count as ended without a
                // code.
                if (ec == websocket::error::closed) {
                    self->m_recorder.clientClosed(
                        static_cast<unsigned short>(self->m_ws.reason().code));
                }
                self->end();
                return;
            }
            WebSocketMessage message{self->m_ws.got_text(),
                                     beast::buffers_to_string(self->m_readBuffer.data())};
            // The text was copied out above; without clearing, the next message would be appended
            // to this one.
            self->m_readBuffer.clear();
            self->m_recorder.message(message);
            // Runs on the server thread after the message was recorded. A slow callback holds up
            // all connections.
            if (const auto &onMessage = self->m_recorder.options().onMessage) {
                for (auto &action : onMessage(message)) {
                    self->perform(std::move(action));
                }
            }
            self->read();
        });
    }

    // Starts the next queued action if none is in progress. The completion callback calls it
    // again, so a queue of three sends goes out as three writes in sequence; a WebSocket stream
    // allows just one write at a time.
    void pump()
    {
        if (m_busy || m_outbox.empty() || !m_accepted || m_ended) {
            return;
        }
        m_busy = true;
        // Kept in a member because async_write() and its buffer point into the payload until the
        // callback runs.
        m_current = std::move(m_outbox.front());
        m_outbox.pop_front();
        auto self = this->shared_from_this();
        // Ignores the error: when the connection is gone, the pending read fails as well and
        // reports the end.
        const auto done = [self](const boost::system::error_code &, std::size_t = 0) {
            self->m_busy = false;
            self->pump();
        };
        switch (m_current.kind) {
        case ServerAction::Kind::SendText:
        case ServerAction::Kind::SendBinary:
            m_ws.text(m_current.kind == ServerAction::Kind::SendText);
            m_ws.async_write(net::buffer(m_current.payload), done);
            return;
        case ServerAction::Kind::Close:
            m_ws.async_close(
                websocket::close_reason(static_cast<websocket::close_code>(m_current.closeCode),
                                        m_current.payload),
                [done](const boost::system::error_code &ec) { done(ec); });
            return;
        case ServerAction::Kind::Drop:
            // Cuts the TCP connection without a close frame. The read in progress, or the next
            // one, then fails and calls end().
            dropSocket();
            m_busy = false;
            return;
        }
    }

    void dropSocket()
    {
        boost::system::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

    // Several paths can lead here, so the flag makes sure a connection is reported once. It also
    // stops pump() from starting anything more.
    void end()
    {
        if (!m_ended) {
            m_ended = true;
            m_recorder.ended();
        }
    }

    websocket::stream<Stream> m_ws;
    Recorder &m_recorder;
    beast::flat_buffer m_buffer;
    beast::flat_buffer m_readBuffer;
    http::request<http::string_body> m_request;
    std::deque<ServerAction> m_outbox;
    ServerAction m_current;
    bool m_accepted = false;
    bool m_busy = false;
    bool m_ended = false;
};

} // namespace

std::string WebSocketHandshakeRequest::header(const std::string &name) const
{
    const auto it = headers.find(lower(name));
    return it == headers.end() ? std::string() : it->second;
}

// Owns the listener, the io_context thread and the record of what happened. Connections run
// entirely on that thread and report through the Recorder methods; tests read the results from
// their own thread under the mutex. Work for a connection travels the other way by being posted to
// the io_context.
struct TestWebSocketServer::Impl final : Recorder {
    explicit Impl(Options serverOptions)
        : settings(std::move(serverOptions)), tls(ssl::context::tls_server),
          acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0))
    {
        if (settings.tls) {
            tls.use_certificate_chain_file(settings.tls->certificateFile().string());
            tls.use_private_key_file(settings.tls->privateKeyFile().string(), ssl::context::pem);
        }
        // Must come before the thread starts: io.run() returns as soon as it has no work, and the
        // pending accept is what keeps it going.
        accept();
        thread = std::thread([this] { io.run(); });
    }

    ~Impl() override
    {
        // Posted so that the acceptor is closed on the thread that uses it. stop() makes run()
        // return even while connections still have reads pending, and the join then guarantees
        // that no callback touches a destroyed member.
        net::post(io, [this] {
            boost::system::error_code ignored;
            acceptor.close(ignored);
            io.stop();
        });
        thread.join();
    }

    // Takes one connection and then arms itself again, so many clients can be connected at once.
    // An error, such as the acceptor being closed, ends the chain.
    void accept()
    {
        acceptor.async_accept([this](const boost::system::error_code &ec, tcp::socket socket) {
            if (ec) {
                return;
            }
            std::shared_ptr<Session> session;
            if (settings.tls) {
                session = std::make_shared<SessionOver<beast::ssl_stream<beast::tcp_stream>>>(
                    std::move(socket), &tls, *this);
            } else {
                session = std::make_shared<SessionOver<beast::tcp_stream>>(std::move(socket),
                                                                           nullptr, *this);
            }
            // Replaced as soon as the TCP connection is accepted, before any handshake. The weak
            // pointer does not keep a finished session alive.
            newest = session;
            session->start();
            accept();
        });
    }

    const Options &options() const override { return settings; }

    // Makes a change under the mutex and then wakes all waiters, each of which checks its own
    // condition again.
    template <typename F> void record(F change)
    {
        {
            std::lock_guard lock(mutex);
            change();
        }
        changed.notify_all();
    }

    void handshake(WebSocketHandshakeRequest request) override
    {
        record([&] { handshakes.push_back(std::move(request)); });
    }
    void message(WebSocketMessage received) override
    {
        record([&] { messages.push_back(std::move(received)); });
    }
    void clientClosed(unsigned short code) override
    {
        record([&] { closeCodes.push_back(code); });
    }
    void ended() override
    {
        record([&] { ++endedCount; });
    }

    // The condition runs with the mutex held, so it has to read the fields directly; calling a
    // locking accessor such as messages() from it would deadlock.
    bool waitFor(const std::function<bool()> &condition, std::chrono::milliseconds timeout) const
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, condition);
    }

    Options settings;
    ssl::context tls;
    // Declared after settings and tls so that it is destroyed before them: callbacks still stored
    // here own sessions that were built on tls.
    net::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
    // Touched on the server thread only.
    std::weak_ptr<Session> newest;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<WebSocketHandshakeRequest> handshakes;
    std::vector<WebSocketMessage> messages;
    std::vector<unsigned short> closeCodes;
    std::size_t endedCount = 0;
};

TestWebSocketServer::TestWebSocketServer() : TestWebSocketServer(Options{}) {}

TestWebSocketServer::TestWebSocketServer(Options options)
    : m_impl(std::make_unique<Impl>(std::move(options)))
{
}

TestWebSocketServer::~TestWebSocketServer() = default;

// The acceptor was bound to port 0, so the number the system chose has to be asked for.
int TestWebSocketServer::port() const
{
    return m_impl->acceptor.local_endpoint().port();
}

std::string TestWebSocketServer::url(const std::string &path, const std::string &host) const
{
    return std::string(m_impl->settings.tls ? "wss://" : "ws://") + host + ":" +
           std::to_string(port()) + path;
}

std::vector<WebSocketHandshakeRequest> TestWebSocketServer::handshakes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->handshakes;
}

// Returns a copy made under the lock, so the caller can go through it while the server goes on
// recording.
std::vector<WebSocketMessage> TestWebSocketServer::messages() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->messages;
}

std::vector<unsigned short> TestWebSocketServer::clientCloseCodes() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->closeCodes;
}

std::size_t TestWebSocketServer::endedConnections() const
{
    std::lock_guard lock(m_impl->mutex);
    return m_impl->endedCount;
}

// Counts from the server's start and includes rejected requests, so success does not mean that the
// upgrade went through.
bool TestWebSocketServer::waitForHandshakes(std::size_t count,
                                            std::chrono::milliseconds timeout) const
{
    return m_impl->waitFor([&] { return m_impl->handshakes.size() >= count; }, timeout);
}

bool TestWebSocketServer::waitForMessages(std::size_t count,
                                          std::chrono::milliseconds timeout) const
{
    return m_impl->waitFor([&] { return m_impl->messages.size() >= count; }, timeout);
}

// Each connection adds one however it finished: by closing, dropping, rejection or a failed TLS
// handshake.
bool TestWebSocketServer::waitForEndedConnections(std::size_t count,
                                                  std::chrono::milliseconds timeout) const
{
    return m_impl->waitFor([&] { return m_impl->endedCount >= count; }, timeout);
}

// Hands the action to the server thread and returns at once, before it is carried out. It goes to
// the connection accepted last.
void TestWebSocketServer::perform(ServerAction action)
{
    // The raw pointer stays valid because the destructor of Impl joins the server thread before
    // anything is freed.
    net::post(m_impl->io, [impl = m_impl.get(), action = std::move(action)]() mutable {
        // If that session is already gone, the action is silently discarded.
        if (const auto session = impl->newest.lock()) {
            session->perform(std::move(action));
        }
    });
}

} // namespace sayvelo::test
