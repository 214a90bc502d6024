// The WebSocket transport on Boost.Beast. Every connection runs its own io_context on one network
// thread; the blocking operations post their request to it and wait for the answer, so the
// stream itself is only ever touched by that thread.
#include "TranscriptionKit/BeastWebSocketTransport.hpp"

#include "TranscriptionKit/WebSocketError.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <variant>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace sayvelo {
namespace detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

/// Where a ws:// or wss:// address points.
struct Endpoint {
    bool secure = false;
    // Without the brackets of an IPv6 address, as the resolver and the certificate check need it.
    std::string host;
    std::string port;
    // Path and query, starting with "/" even when the address has neither.
    std::string target;
    // Host and port exactly as written in the address, brackets included; sent as the Host header
    // of the upgrade request.
    std::string hostHeader;
};

namespace {

constexpr const char *kClosedReason = "The connection was closed.";
// After our close frame, how long the server may take to answer before the socket is dropped.
constexpr auto kCloseHandshakeTimeout = std::chrono::seconds(5);
// How long destroying a transport waits for the answer to a close frame already sent.
constexpr auto kShutdownGrace = std::chrono::seconds(1);

std::optional<Endpoint> parseUrl(const std::string &url)
{
    Endpoint endpoint;
    std::string_view rest(url);
    if (rest.starts_with("wss://")) {
        endpoint.secure = true;
        rest.remove_prefix(6);
    } else if (rest.starts_with("ws://")) {
        rest.remove_prefix(5);
    } else {
        return std::nullopt;
    }
    const auto targetStart = rest.find_first_of("/?");
    const std::string_view authority = rest.substr(0, targetStart);
    endpoint.target =
        targetStart == std::string_view::npos ? "/" : std::string(rest.substr(targetStart));
    // An HTTP request target must begin with a slash, so "?x=1" becomes "/?x=1".
    if (endpoint.target.front() == '?') {
        endpoint.target.insert(0, "/");
    }
    // User information is refused; otherwise "user:word@host" would be split at its first colon
    // and "user" taken for the host.
    if (authority.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view port;
    if (authority.starts_with("[")) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        endpoint.host = std::string(authority.substr(1, close - 1));
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(":")) {
                return std::nullopt;
            }
            port = after.substr(1);
        }
    } else {
        // An IPv6 address without brackets does not get through: "fe80::1" splits into host "fe80"
        // and port ":1", and the colon left in the port fails the digit check below.
        const auto colon = authority.find(':');
        endpoint.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
    }
    // An empty port passes this check, so "host:" is accepted and gets the scheme's default port.
    if (endpoint.host.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    endpoint.port = port.empty() ? (endpoint.secure ? "443" : "80") : std::string(port);
    endpoint.hostHeader = std::string(authority);
    return endpoint;
}

// Chooses between checking the certificate against an IP address and against a host name in
// `startTls`. The error-code overload keeps an ordinary host name from throwing.
bool isIpLiteral(const std::string &host)
{
    boost::system::error_code ec;
    net::ip::make_address(host, ec);
    return !ec;
}

} // namespace

/// The state of one connection. Its members are touched on the network thread only; the public
/// operations may be called from any thread and talk to it by posting. Results come back as
/// values and are thrown on the caller's own thread: exceptions never cross threads.
class BeastConnection {
public:
    using SendOutcome = std::promise<std::optional<WebSocketError>>;
    using ReceiveOutcome = std::promise<std::variant<WebSocketFrame, WebSocketError>>;

    // The work guard keeps `m_io.run()` from returning while nothing is pending, for instance
    // between two sends. It is never released, so the network thread ends through `m_io.stop()`.
    BeastConnection(Endpoint endpoint, WebSocketHeaders headers,
                    BeastWebSocketTransport::Options options)
        : m_endpoint(std::move(endpoint)), m_headers(std::move(headers)),
          m_options(std::move(options)), m_work(net::make_work_guard(m_io)), m_resolver(m_io)
    {
    }
    // `shutdown` must have run first: destroying a thread object that is still joinable ends the
    // program.
    virtual ~BeastConnection() = default;

    /// Starts the network thread and the handshake. Called once, right after construction;
    /// an address that is not ws:// or wss:// fails the connection at once.
    void start(bool validAddress)
    {
        // Queued before the thread exists, so connecting comes ahead of whatever callers post
        // afterwards.
        net::post(m_io, [this, validAddress] {
            if (validAddress) {
                startConnect();
            } else {
                connectFailed("not a ws:// or wss:// address");
            }
        });
        try {
            m_thread = std::thread([this] { m_io.run(); });
        } catch (const std::system_error &error) {
            // Nothing would ever answer the posted work: every operation fails at once instead,
            // as a connection that could not be made.
            m_refused = std::string("could not start the connection: ") + error.what();
        }
    }

    /// Drops the connection and stops the network thread; the object may then be destroyed. A
    /// close frame already on its way gets a moment to be answered first, so the server sees a
    /// proper close rather than a dropped socket.
    void shutdown()
    {
        // No thread was started, so there is nothing to join and posted work would never run.
        if (m_refused) {
            return;
        }
        net::post(m_io, [this] {
            // Answers the callers still waiting in `receive`, and those whose sends are queued,
            // while the loop is still running.
            fail(WebSocketError::closedByPeer(), kClosedReason);
            m_resolver.cancel();
            if (m_closeInFlight) {
                m_stopAfterClose = true;
                // Two things can end this wait: `closeFinished`, which cancels the timer and stops
                // the loop, or the timer, which drops the socket and stops it after one second.
                m_shutdownTimer.expires_after(kShutdownGrace);
                m_shutdownTimer.async_wait([this](const boost::system::error_code &ec) {
                    // A cancelled timer also calls its handler, with an error; the close has then
                    // finished already and there is nothing left to do.
                    if (!ec) {
                        dropSocket();
                        m_io.stop();
                    }
                });
                return;
            }
            dropSocket();
            m_io.stop();
        });
        // Once the thread has ended no handler can run, so the bare `this` that the handlers
        // capture stays valid. Must not be called on the network thread, which would be waiting
        // for itself.
        m_thread.join();
    }

    // Blocks until the frame has been written or has failed. A send made while still connecting
    // waits in the queue until `opened` starts the writes.
    void send(std::string_view payload, bool text)
    {
        if (m_refused) {
            throw WebSocketError::sendFailed(*m_refused);
        }
        auto done = std::make_shared<SendOutcome>();
        auto future = done->get_future();
        net::post(m_io, [this, done, text, payload = std::string(payload)]() mutable {
            // Checked on the network thread, where failures are recorded. A write queued after a
            // failure would never be picked up by `pumpWrites`, and its caller would wait forever.
            if (m_sendFailure) {
                done->set_value(WebSocketError::sendFailed(*m_sendFailure));
                return;
            }
            m_writes.push_back(PendingWrite{std::move(payload), text, std::move(done)});
            pumpWrites();
        });
        if (auto error = future.get()) {
            throw std::move(*error);
        }
    }

    // Blocks until one frame arrives or the connection fails. Several waiting callers are served
    // in the order they were queued, one frame each.
    WebSocketFrame receive()
    {
        if (m_refused) {
            throw WebSocketError::connectionFailed(*m_refused);
        }
        auto done = std::make_shared<ReceiveOutcome>();
        auto future = done->get_future();
        net::post(m_io, [this, done] {
            // A failed connection takes no more reads, so a late caller gets the recorded failure
            // at once instead of joining the queue.
            if (m_receiveFailure) {
                done->set_value(*m_receiveFailure);
                return;
            }
            m_readers.push_back(done);
            pumpReads();
        });
        auto outcome = future.get();
        if (auto *error = std::get_if<WebSocketError>(&outcome)) {
            throw std::move(*error);
        }
        return std::get<WebSocketFrame>(std::move(outcome));
    }

    // Returns without waiting for the close handshake, which goes on in the network thread;
    // `shutdown` is what waits for it.
    void close()
    {
        if (m_refused) {
            return;
        }
        net::post(m_io, [this] {
            // A second pass would find the failure recorded by the first, take the connection for
            // one that was not open, and drop the socket in the middle of the close handshake.
            if (m_closeRequested) {
                return;
            }
            m_closeRequested = true;
            // Must be read before `fail`, which sets `m_receiveFailure` and would make this false
            // every time.
            const bool wasOpen = m_open && !m_receiveFailure;
            fail(WebSocketError::closedByPeer(), kClosedReason);
            // A lookup under way ends with an error. The `connectFailed` this leads to changes
            // nothing, because the first failure is kept.
            m_resolver.cancel();
            if (wasOpen && !m_writing) {
                // Tells a later `shutdown` that a close frame is on its way and worth a short
                // wait.
                m_closeInFlight = true;
                closeGracefully();
            } else {
                // Still connecting, or a write is stuck on a peer that does not read: a close
                // frame could not get through, so drop the socket.
                dropSocket();
            }
        });
    }

protected:
    // The steps that depend on the stream type. Each one starting an operation returns at once and
    // reports back later on the network thread: this one through `opened` or `connectFailed`,
    // `writeMessage` through `writeDone`, `readMessage` through `readDone`, `closeGracefully`
    // through `closeFinished`.
    virtual void connectResolved(const tcp::resolver::results_type &results) = 0;
    // `payload` is not copied, so it must stay in place until `writeDone`.
    virtual void writeMessage(const std::string &payload, bool text) = 0;
    virtual void readMessage() = 0;
    virtual void closeGracefully() = 0;
    virtual void dropSocket() = 0;

    bool closeRequested() const { return m_closeRequested; }

    // The close handshake is over (answered, timed out or failed) and the socket is gone.
    void closeFinished()
    {
        m_closeInFlight = false;
        // Set when `shutdown` is already waiting. Otherwise the loop keeps running, held by the
        // work guard, until `shutdown` stops it.
        if (m_stopAfterClose) {
            m_shutdownTimer.cancel();
            m_io.stop();
        }
    }

    void startConnect()
    {
        if (m_closeRequested) {
            return;
        }
        m_resolver.async_resolve(m_endpoint.host, m_endpoint.port,
                                 [this](const boost::system::error_code &ec,
                                        const tcp::resolver::results_type &results) {
                                     if (ec) {
                                         connectFailed(ec.message());
                                         return;
                                     }
                                     // The lookup may have succeeded just before `close` tried to
                                     // cancel it; connecting now would open a socket again after
                                     // it was dropped.
                                     if (!m_closeRequested) {
                                         connectResolved(results);
                                     }
                                 });
    }

    // Ends both directions: receivers get a connection failure, senders a send failure, with the
    // same reason.
    void connectFailed(const std::string &reason)
    {
        fail(WebSocketError::connectionFailed(reason), reason);
    }

    void opened()
    {
        if (m_closeRequested) {
            return;
        }
        m_open = true;
        // Callers may have queued sends and receives while the handshake ran; nothing else would
        // start them.
        pumpWrites();
        pumpReads();
    }

    void readDone(const boost::system::error_code &ec, WebSocketFrame frame)
    {
        // Cleared first, since `pumpReads` starts nothing while a read is marked as running.
        m_reading = false;
        if (ec) {
            readFailed(ec);
            return;
        }
        // `fail` may have answered and removed the readers while this read was under way; the
        // frame then has no taker and is dropped.
        if (!m_readers.empty()) {
            m_readers.front()->set_value(std::move(frame));
            m_readers.pop_front();
        }
        pumpReads();
    }

    void writeDone(const boost::system::error_code &ec)
    {
        m_writing = false;
        if (m_writes.empty()) {
            return;
        }
        auto finished = std::move(m_writes.front());
        m_writes.pop_front();
        if (ec) {
            // After our own close the stream's error would only say that the operation was
            // aborted, so the sender is given the close as the reason.
            const std::string reason = m_closeRequested ? kClosedReason : ec.message();
            finished.done->set_value(WebSocketError::sendFailed(reason));
            // `m_writing` is already false here, so this fails the entire remaining queue.
            failWrites(reason);
            return;
        }
        finished.done->set_value(std::nullopt);
        pumpWrites();
    }

    // Describes why the server ended the conversation; nothing when it closed normally.
    virtual std::optional<std::string> abnormalClose() const = 0;

    const Endpoint m_endpoint;
    const WebSocketHeaders m_headers;
    const BeastWebSocketTransport::Options m_options;
    net::io_context m_io;
    net::executor_work_guard<net::io_context::executor_type> m_work;
    tcp::resolver m_resolver;
    net::steady_timer m_shutdownTimer{m_io};

private:
    struct PendingWrite {
        std::string payload;
        bool text = false;
        std::shared_ptr<SendOutcome> done;
    };

    // Starts the next write if one may start, and may be called at any moment. The stream allows
    // one write at a time, so frames leave in the order they were queued.
    void pumpWrites()
    {
        if (!m_open || m_writing || m_writes.empty() || m_sendFailure) {
            return;
        }
        m_writing = true;
        // The payload stays in the deque's front entry while it is written: adding or removing
        // entries at the back does not move it, and `failWrites` leaves it in place.
        writeMessage(m_writes.front().payload, m_writes.front().text);
    }

    void pumpReads()
    {
        // A read starts only when a caller is waiting, so frames are not collected ahead of demand
        // and `m_readers` has someone to take the result.
        if (!m_open || m_reading || m_readers.empty() || m_receiveFailure) {
            return;
        }
        m_reading = true;
        readMessage();
    }

    void readFailed(const boost::system::error_code &ec)
    {
        // `close` has already answered everyone, and a read ending after it is expected.
        if (m_closeRequested) {
            return;
        }
        // This error means a close frame was received, so the server's code decides between a
        // normal end and a failure. Other errors are failures of the connection itself.
        if (ec == websocket::error::closed) {
            if (const auto reason = abnormalClose()) {
                fail(WebSocketError::connectionFailed(*reason), *reason);
            } else {
                fail(WebSocketError::closedByPeer(), kClosedReason);
            }
            return;
        }
        fail(WebSocketError::connectionFailed(ec.message()), ec.message());
    }

    // Ends the connection for every waiting and every later caller.
    void fail(const WebSocketError &receiveError, const std::string &sendReason)
    {
        // The first cause is kept, so a later consequence, such as an aborted operation, does not
        // hide it.
        if (!m_receiveFailure) {
            m_receiveFailure = receiveError;
        }
        for (auto &reader : m_readers) {
            reader->set_value(*m_receiveFailure);
        }
        // A promise can be answered once only, so the readers must leave the queue here.
        m_readers.clear();
        failWrites(sendReason);
    }

    void failWrites(const std::string &reason)
    {
        if (!m_sendFailure) {
            m_sendFailure = reason;
        }
        // The write on the wire keeps its promise until its completion handler runs.
        const std::size_t keep = m_writing ? 1 : 0;
        // Works from the back so that the front entry, the one being written, is left. With three
        // entries and a write running, two are answered here and the third by `writeDone`.
        while (m_writes.size() > keep) {
            m_writes.back().done->set_value(WebSocketError::sendFailed(*m_sendFailure));
            m_writes.pop_back();
        }
    }

    std::thread m_thread;
    // Why the network thread could not be started; set by `start`, before any other thread sees
    // the connection, and never changed.
    std::optional<std::string> m_refused;
    // Set once the upgrade succeeds and never cleared. A connection that failed later still has it
    // set, so the failure fields must be checked as well.
    bool m_open = false;
    bool m_closeRequested = false;
    bool m_closeInFlight = false;
    bool m_stopAfterClose = false;
    bool m_writing = false;
    bool m_reading = false;
    std::deque<PendingWrite> m_writes;
    std::deque<std::shared_ptr<ReceiveOutcome>> m_readers;
    // Besides holding the reason, a value here or in `m_sendFailure` marks that direction as
    // finished for good.
    std::optional<WebSocketError> m_receiveFailure;
    std::optional<std::string> m_sendFailure;
};

namespace {

using PlainStream = websocket::stream<beast::tcp_stream>;
using SecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Runs the connection over a plain or a TLS stream. Opening is a chain in which each completion
// handler starts the next step: connect, TLS handshake for the secure stream, then the WebSocket
// upgrade.
template <typename Stream> class ConnectionOver final : public BeastConnection {
public:
    static constexpr bool kSecure = std::is_same_v<Stream, SecureStream>;

    ConnectionOver(Endpoint endpoint, WebSocketHeaders headers,
                   BeastWebSocketTransport::Options options)
        : BeastConnection(std::move(endpoint), std::move(headers), std::move(options)),
          m_tls(ssl::context::tls_client), m_ws(makeStream())
    {
    }

private:
    Stream makeStream()
    {
        // Decided at compile time because the plain stream has no constructor taking a TLS
        // context.
        if constexpr (kSecure) {
            boost::system::error_code ec;
            // A given certificate file replaces the system's trusted roots rather than adding to
            // them.
            if (m_options.trustedCertificates.empty()) {
                m_tls.set_default_verify_paths(ec);
            } else {
                m_tls.load_verify_file(m_options.trustedCertificates.string(), ec);
            }
            // Without this a client context accepts whatever certificate the server presents.
            m_tls.set_verify_mode(ssl::verify_peer);
            return Stream(m_io, m_tls);
        } else {
            return Stream(m_io);
        }
    }

    void connectResolved(const tcp::resolver::results_type &results) override
    {
        auto &socket = beast::get_lowest_layer(m_ws);
        // One deadline for connecting and the TLS handshake together; the upgrade then gets a full
        // one of its own. With a 10 second setting the two stages may take up to 20 seconds, and
        // the name lookup before them is not counted.
        socket.expires_after(m_options.handshakeTimeout);
        socket.async_connect(
            results, [this](const boost::system::error_code &ec, const tcp::endpoint &) {
                if (ec) {
                    connectFailed(ec == beast::error::timeout ? "The request timed out."
                                                              : ec.message());
                    return;
                }
                // Audio goes out in small frames that should not wait for the last one's ack.
                boost::system::error_code ignored;
                beast::get_lowest_layer(m_ws).socket().set_option(tcp::no_delay(true), ignored);
                if constexpr (kSecure) {
                    startTls();
                } else {
                    startUpgrade();
                }
            });
    }

    void startTls()
    {
        SSL *handle = m_ws.next_layer().native_handle();
        bool configured = true;
        // An address is matched against the certificate's IP entries and is not sent as a server
        // name, which TLS reserves for host names. For a name, the first call tells the server
        // which certificate to present and the second makes verification compare the name; a valid
        // chain alone would not show that the certificate belongs to this host.
        if (isIpLiteral(m_endpoint.host)) {
            configured =
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), m_endpoint.host.c_str()) == 1;
        } else {
            configured = SSL_set_tlsext_host_name(handle, m_endpoint.host.c_str()) == 1 &&
                         SSL_set1_host(handle, m_endpoint.host.c_str()) == 1;
        }
        if (!configured) {
            connectFailed("could not set up TLS for " + m_endpoint.host);
            return;
        }
        m_ws.next_layer().async_handshake(
            ssl::stream_base::client, [this](const boost::system::error_code &ec) {
                if (ec) {
                    std::string reason = ec.message();
                    // The handshake error alone only says that verification failed; the verify
                    // result adds the cause, such as an expired certificate.
                    const long verify = SSL_get_verify_result(m_ws.next_layer().native_handle());
                    if (verify != X509_V_OK) {
                        reason += ": ";
                        reason += X509_verify_cert_error_string(verify);
                    }
                    connectFailed(reason);
                    return;
                }
                startUpgrade();
            });
    }

    void startUpgrade()
    {
        // `close` may have dropped the socket while the previous step's completion was waiting to
        // run.
        if (closeRequested()) {
            return;
        }
        // The WebSocket stream has its own timers. Left on, the deadline set in `connectResolved`
        // would still be running and cut off the open connection.
        beast::get_lowest_layer(m_ws).expires_never();
        websocket::stream_base::timeout timeouts{};
        timeouts.handshake_timeout = m_options.handshakeTimeout;
        // No limit on silence, so a pause in the conversation does not end the connection.
        timeouts.idle_timeout = websocket::stream_base::none();
        timeouts.keep_alive_pings = false;
        m_ws.set_option(timeouts);
        // Runs when the upgrade request is built, so it carries its own copy of the headers.
        m_ws.set_option(websocket::stream_base::decorator(
            [headers = m_headers](websocket::request_type &request) {
                for (const auto &[name, value] : headers) {
                    // `set` replaces a field of the same name, so of two equal names in `headers`
                    // the last one counts.
                    request.set(name, value);
                }
            }));
        // The response is a member because it must outlive this call: the handler reads the HTTP
        // status from it.
        m_ws.async_handshake(
            m_response, m_endpoint.hostHeader, m_endpoint.target,
            [this](const boost::system::error_code &ec) {
                // The server answered, but not with an upgrade. Its status, for example 401 for a
                // refused key, tells the user more than the general error text.
                if (ec == websocket::error::upgrade_declined) {
                    connectFailed("The server refused the WebSocket connection with HTTP " +
                                  std::to_string(m_response.result_int()));
                    return;
                }
                if (ec) {
                    connectFailed(ec == beast::error::timeout ? "The request timed out."
                                                              : ec.message());
                    return;
                }
                websocket::stream_base::timeout open{};
                // Beast uses this same setting to limit the close handshake, so the connecting
                // limit is swapped for the closing one once the upgrade is done.
                open.handshake_timeout = kCloseHandshakeTimeout;
                open.idle_timeout = websocket::stream_base::none();
                open.keep_alive_pings = false;
                m_ws.set_option(open);
                opened();
            });
    }

    void writeMessage(const std::string &payload, bool text) override
    {
        // The setting stays with the stream until changed, so it is set for each message; false
        // sends a binary one.
        m_ws.text(text);
        m_ws.async_write(net::buffer(payload), [this](const boost::system::error_code &ec,
                                                      std::size_t) { writeDone(ec); });
    }

    void readMessage() override
    {
        // A read appends to the buffer, so the previous message must be removed first.
        m_buffer.clear();
        m_ws.async_read(m_buffer, [this](const boost::system::error_code &ec, std::size_t) {
            if (ec) {
                readDone(ec, {});
                return;
            }
            // Copied out because `readDone` may start the next read, which clears the buffer.
            std::string payload = beast::buffers_to_string(m_buffer.data());
            readDone(ec, m_ws.got_text() ? WebSocketFrame::text(std::move(payload))
                                         : WebSocketFrame::data(std::move(payload)));
        });
    }

    void closeGracefully() override
    {
        m_ws.async_close(websocket::close_code::going_away,
                         [this](const boost::system::error_code &) {
                             // The socket goes whether or not the server answered. This comes
                             // before `closeFinished`, which may stop the loop.
                             dropSocket();
                             closeFinished();
                         });
    }

    // Closing the socket makes pending operations complete with an error. That is how the sender
    // of a stuck write gets its answer, through `writeDone`.
    void dropSocket() override
    {
        boost::system::error_code ignored;
        beast::get_lowest_layer(m_ws).socket().close(ignored);
    }

    std::optional<std::string> abnormalClose() const override
    {
        const websocket::close_reason &reason = m_ws.reason();
        const auto code = static_cast<unsigned>(reason.code);
        // A close frame without a code counts as a normal end, like code 1000.
        if (code == websocket::close_code::normal || code == websocket::close_code::none) {
            return std::nullopt;
        }
        // Code 1011 with reason "busy" gives "The server closed the connection with code 1011:
        // busy".
        std::string text = "The server closed the connection with code " + std::to_string(code);
        if (!reason.reason.empty()) {
            text += ": " + std::string(reason.reason.data(), reason.reason.size());
        }
        return text;
    }

    // Declared before the stream, which is built from it in `makeStream`; members are initialised
    // in the order of their declaration.
    ssl::context m_tls;
    Stream m_ws;
    websocket::response_type m_response;
    beast::flat_buffer m_buffer;
};

} // namespace
} // namespace detail

namespace {

// An address that cannot be parsed still gets a connection, a plain one with an empty endpoint.
// Construction therefore does not report it; the first send or receive does.
std::unique_ptr<detail::BeastConnection> makeConnection(const std::string &url,
                                                        const WebSocketHeaders &headers,
                                                        BeastWebSocketTransport::Options options)
{
    const auto endpoint = detail::parseUrl(url);
    std::unique_ptr<detail::BeastConnection> connection;
    if (endpoint && endpoint->secure) {
        connection = std::make_unique<detail::ConnectionOver<detail::SecureStream>>(
            *endpoint, headers, std::move(options));
    } else {
        connection = std::make_unique<detail::ConnectionOver<detail::PlainStream>>(
            endpoint.value_or(detail::Endpoint{}), headers, std::move(options));
    }
    // Called after construction is complete, because the network thread calls virtual functions of
    // the derived class.
    connection->start(endpoint.has_value());
    return connection;
}

} // namespace

BeastWebSocketTransport::BeastWebSocketTransport(const std::string &url,
                                                 const WebSocketHeaders &headers)
    : BeastWebSocketTransport(url, headers, Options{})
{
}

BeastWebSocketTransport::BeastWebSocketTransport(const std::string &url,
                                                 const WebSocketHeaders &headers, Options options)
    : m_connection(makeConnection(url, headers, std::move(options)))
{
}

// Waits for the network thread to end, including the short grace for a close already begun.
BeastWebSocketTransport::~BeastWebSocketTransport()
{
    m_connection->shutdown();
}

void BeastWebSocketTransport::sendData(std::string_view bytes)
{
    m_connection->send(bytes, false);
}

void BeastWebSocketTransport::sendText(std::string_view text)
{
    m_connection->send(text, true);
}

WebSocketFrame BeastWebSocketTransport::receive()
{
    return m_connection->receive();
}

void BeastWebSocketTransport::close() noexcept
{
    m_connection->close();
}

// Transports made here use the default options, and the address is checked when a transport is
// made, not when the factory is.
WebSocketTransportFactory defaultWebSocketTransportFactory()
{
    return [](const std::string &url, const WebSocketHeaders &headers) {
        return std::make_shared<BeastWebSocketTransport>(url, headers);
    };
}

} // namespace sayvelo
