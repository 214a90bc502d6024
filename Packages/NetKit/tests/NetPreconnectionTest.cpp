// Connections opened ahead of their request: the request takes one over when it is still open
// and leads to its server, connects by itself otherwise, and is sent again only when the server
// dropped the connection before the whole request had reached it and before it said anything.
// Opening ahead gives up at its time-out and stop even while the name server is silent, and
// opens nothing when the request goes through a proxy.
#include "NetKit/NetPreconnection.hpp"

#include "NetKit/NetClient.hpp"
#include "NetKit/NetError.hpp"
#include "NetKit/NetNameLookups.hpp"

#include <Core/Mutex.hpp>
#include <Core/SystemClock.hpp>
#include <Core/ThreadPool.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TestCertificates.hpp>
#include <TestSupport/TestWebSocketServer.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/Wait.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

/// A listening socket on 127.0.0.1 at a free port.
int listenOnLoopback(int &port)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int reuse = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener, 16), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
    return listener;
}

// The next connection waiting on `listener`, or -1 when none came in a short while.
int acceptWaiting(int listener)
{
    pollfd listening{listener, POLLIN, 0};
    if (::poll(&listening, 1, 20) <= 0) {
        return -1;
    }
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

/// What the server does with one accepted connection.
enum class Conduct {
    /// Reads each request whole and answers "200 done"; keeps the connection for the next.
    Answer,
    /// Closes the connection at once, as a server does with one idle for too long.
    CloseAtOnce,
    /// Resets the connection once the request's head has arrived, its body unread.
    ResetOnRequestHead,
    /// Reads the whole request, then closes without an answer.
    CloseAfterRequest,
    /// Answers 401 once the request's head has arrived, its body unread, and resets the
    /// connection, as a service refusing an upload may.
    RefuseOnRequestHead,
};

/// An HTTP/1.1 peer on 127.0.0.1 that treats the n-th connection it accepts as `conducts[n]`
/// says (the last entry for every later one) and counts connections and whole requests.
/// Serves on its own thread; any thread may read the counts. Owned by the test.
class ConnectionServer {
public:
    explicit ConnectionServer(std::vector<Conduct> conducts)
        : m_conducts(std::move(conducts)), m_listener(listenOnLoopback(m_port))
    {
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~ConnectionServer()
    {
        m_thread.request_stop();
        m_thread.join();
        ::close(m_listener);
    }

    std::string url(const std::string &path = "/upload") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int port() const { return m_port; }
    int connections() const { return m_connections; }
    int wholeRequests() const { return m_wholeRequests; }
    /// Whether the client has closed every connection it opened.
    bool allClosedByClient() const { return m_closedByClient == m_connections; }

private:
    void serve(const std::stop_token &stop)
    {
        std::vector<std::jthread> peers;
        while (!stop.stop_requested()) {
            const int fd = acceptWaiting(m_listener);
            if (fd < 0) {
                continue;
            }
            const auto index = static_cast<std::size_t>(m_connections++);
            const Conduct conduct = m_conducts.at(std::min(index, m_conducts.size() - 1));
            peers.emplace_back([this, fd, conduct](std::stop_token peerStop) {
                handle(fd, conduct, peerStop);
            });
        }
    }

    // Waits for bytes; false when the peer went away or the server stops.
    static bool readSome(int fd, std::string &into, const std::stop_token &stop)
    {
        while (!stop.stop_requested()) {
            pollfd readable{fd, POLLIN, 0};
            if (::poll(&readable, 1, 20) <= 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
            if (count <= 0) {
                return false;
            }
            into.append(buffer, static_cast<std::size_t>(count));
            return true;
        }
        return false;
    }

    // The head of the next request, and how long its body is; nothing when the peer left.
    static std::optional<std::size_t> readHead(int fd, std::string &buffer,
                                               const std::stop_token &stop)
    {
        std::size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!readSome(fd, buffer, stop)) {
                return std::nullopt;
            }
        }
        std::string head = buffer.substr(0, end);
        for (char &c : head) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        buffer.erase(0, end + 4);
        const auto field = head.find("content-length:");
        return field == std::string::npos ? 0 : std::stoul(head.substr(field + 15));
    }

    void handle(int fd, Conduct conduct, const std::stop_token &stop)
    {
        std::string buffer;
        switch (conduct) {
        case Conduct::CloseAtOnce:
            break;
        case Conduct::ResetOnRequestHead:
        case Conduct::RefuseOnRequestHead:
            if (readHead(fd, buffer, stop)) {
                if (conduct == Conduct::RefuseOnRequestHead) {
                    const std::string answer = "HTTP/1.1 401 Unauthorized\r\nContent-Length: 7\r\n"
                                               "Content-Type: text/plain\r\n\r\nrefused";
                    ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                }
                const linger reset{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            }
            break;
        case Conduct::CloseAfterRequest:
        case Conduct::Answer:
            for (;;) {
                const auto bodyLength = readHead(fd, buffer, stop);
                if (!bodyLength) {
                    ++m_closedByClient;
                    break;
                }
                while (buffer.size() < *bodyLength && readSome(fd, buffer, stop)) {
                }
                if (buffer.size() < *bodyLength) {
                    break;
                }
                buffer.erase(0, *bodyLength);
                ++m_wholeRequests;
                if (conduct == Conduct::CloseAfterRequest) {
                    break;
                }
                const std::string answer =
                    "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: text/plain\r\n\r\ndone";
                ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            break;
        }
        ::close(fd);
    }

    std::vector<Conduct> m_conducts;
    int m_port = 0;
    int m_listener = -1;
    std::atomic<int> m_connections = 0;
    std::atomic<int> m_wholeRequests = 0;
    std::atomic<int> m_closedByClient = 0;
    std::jthread m_thread;
};

/// A forwarding HTTP proxy on 127.0.0.1: a request, its target written whole as clients write it
/// to a proxy, goes on to its server (named by address) with the path alone, and the bytes are
/// relayed both ways until either side closes. Serves on its own threads; any thread may read
/// the count. Owned by the test.
class RelayProxy {
public:
    RelayProxy() : m_listener(listenOnLoopback(m_port))
    {
        m_thread = std::jthread([this](std::stop_token stop) { serve(stop); });
    }
    ~RelayProxy()
    {
        m_thread.request_stop();
        m_thread.join();
        ::close(m_listener);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    int connections() const { return m_connections; }

private:
    void serve(const std::stop_token &stop)
    {
        std::vector<std::jthread> relays;
        while (!stop.stop_requested()) {
            if (const int fd = acceptWaiting(m_listener); fd >= 0) {
                ++m_connections;
                relays.emplace_back([fd](std::stop_token relayStop) { relay(fd, relayStop); });
            }
        }
    }

    static int connectTo(const std::string &hostAndPort)
    {
        const auto colon = hostAndPort.rfind(':');
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port =
            htons(static_cast<std::uint16_t>(std::stoi(hostAndPort.substr(colon + 1))));
        inet_pton(AF_INET, hostAndPort.substr(0, colon).c_str(), &address.sin_addr);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static void relay(int client, const std::stop_token &stop)
    {
        std::string head;
        char buffer[65536];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd readable{client, POLLIN, 0};
            if (stop.stop_requested()) {
                ::close(client);
                return;
            }
            if (::poll(&readable, 1, 20) <= 0) {
                continue;
            }
            const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
            if (count <= 0) {
                ::close(client);
                return;
            }
            head.append(buffer, static_cast<std::size_t>(count));
        }
        // "POST http://host:port/path HTTP/1.1" goes on as "POST /path HTTP/1.1".
        const auto firstSpace = head.find(' ');
        const auto hostStart = head.find("//", firstSpace) + 2;
        const auto pathStart = head.find('/', hostStart);
        const int server = connectTo(head.substr(hostStart, pathStart - hostStart));
        const std::string onward = head.substr(0, firstSpace + 1) + head.substr(pathStart);
        if (server >= 0) {
            ::send(server, onward.data(), onward.size(), MSG_NOSIGNAL);
            pollfd both[] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            while (!stop.stop_requested()) {
                if (::poll(both, 2, 20) <= 0) {
                    continue;
                }
                const int from = (both[0].revents != 0) ? client : server;
                const ssize_t count = ::recv(from, buffer, sizeof buffer, 0);
                if (count <= 0 || ::send(from == client ? server : client, buffer,
                                         static_cast<std::size_t>(count), MSG_NOSIGNAL) != count) {
                    break;
                }
            }
            ::close(server);
        }
        ::close(client);
    }

    int m_port = 0;
    int m_listener = -1;
    std::atomic<int> m_connections = 0;
    std::jthread m_thread;
};

/// Stands in for the name server: answers the names it knows with their addresses and leaves
/// every other lookup unanswered, as a name server that never answers does, until `release`
/// (which the destructor calls) ends them without an address. Any thread; the resolver it hands
/// out shares its state, so a lookup thread may outlive it. Owned by the test.
class NameServer {
public:
    /// Names and their addresses.
    using Known = std::map<std::string, std::vector<std::string>>;

    explicit NameServer(Known known = {}) : m_state(std::make_shared<State>())
    {
        m_state->known = std::move(known);
    }
    ~NameServer() { release(); }
    NameServer(const NameServer &) = delete;
    NameServer &operator=(const NameServer &) = delete;

    NetNameLookups::Resolver resolver() const
    {
        return [state = m_state](const std::string &host) { return state->answer(host); };
    }
    /// How often `host` has been asked for.
    int asked(const std::string &host) const
    {
        MutexLock lock(m_state->mutex);
        return m_state->asked[host];
    }
    /// Whether a lookup is still waiting for an answer.
    bool silent() const
    {
        MutexLock lock(m_state->mutex);
        return !m_state->released;
    }
    void release()
    {
        MutexLock lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        Mutex mutex;
        std::condition_variable_any changed;
        Known known;
        std::map<std::string, int> asked SAYVELO_GUARDED_BY(mutex);
        bool released SAYVELO_GUARDED_BY(mutex) = false;

        std::vector<std::string> answer(const std::string &host)
        {
            MutexLock lock(mutex);
            ++asked[host];
            if (const auto found = known.find(host); found != known.end()) {
                return found->second;
            }
            changed.wait(lock, [&] {
                mutex.assertHeld();
                return released;
            });
            return {};
        }
    };
    std::shared_ptr<State> m_state;
};

NetRequest upload(const std::string &url, std::size_t bodySize = 1000)
{
    NetRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/octet-stream"}};
    request.body = std::string(bodySize, 'a');
    request.idleTimeout = 20s;
    return request;
}

std::unique_ptr<NetPreconnection> preconnect(const std::string &url)
{
    static NetNameLookups lookups;
    return NetPreconnection::open(url, 10s, lookups);
}

class NetPreconnectionTest : public testing::Test {
protected:
    SystemClock m_clock;
    NetClient m_client{m_clock};
};

TEST_F(NetPreconnectionTest, RequestGoesOverTheConnectionOpenedAhead)
{
    ConnectionServer server({Conduct::Answer});
    auto connection = preconnect(server.url());
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(test::eventually([&] { return server.connections() == 1; }, 10s));
    EXPECT_TRUE(connection->isOpen());

    const auto transfer = m_client.open(upload(server.url()), std::move(connection));
    EXPECT_EQ(transfer->head().status, 200);
    EXPECT_EQ(transfer->readAll(), "done");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(server.wholeRequests(), 1);
}

TEST_F(NetPreconnectionTest, UnusedConnectionIsClosedWithItsOwner)
{
    ConnectionServer server({Conduct::Answer});
    auto connection = preconnect(server.url());
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(test::eventually([&] { return server.connections() == 1; }, 10s));
    connection.reset();
    EXPECT_TRUE(test::eventually([&] { return server.allClosedByClient(); }, 10s));
}

// A connection that leads elsewhere, that waited two minutes, or that the server has closed
// meanwhile is not taken: the request connects by itself and that connection is closed.
TEST_F(NetPreconnectionTest, RequestConnectsItselfWhenTheConnectionCannotServe)
{
    ConnectionServer elsewhere({Conduct::Answer});
    ConnectionServer target({Conduct::Answer});
    auto other = preconnect(elsewhere.url());
    ASSERT_NE(other, nullptr);
    const auto toTarget = m_client.open(upload(target.url()), std::move(other));
    EXPECT_EQ(toTarget->readAll(), "done");
    EXPECT_EQ(target.connections(), 1);
    EXPECT_TRUE(test::eventually([&] { return elsewhere.allClosedByClient(); }, 10s));
    EXPECT_EQ(elsewhere.wholeRequests(), 0);

    ConnectionServer longIdle({Conduct::Answer});
    auto old = preconnect(longIdle.url());
    ASSERT_NE(old, nullptr);
    old->ageForTesting(119s);
    EXPECT_FALSE(old->isOpen());
    EXPECT_EQ(m_client.open(upload(longIdle.url()), std::move(old))->readAll(), "done");
    EXPECT_EQ(longIdle.connections(), 2);

    ConnectionServer idleCloser({Conduct::CloseAtOnce, Conduct::Answer});
    auto stale = preconnect(idleCloser.url());
    ASSERT_NE(stale, nullptr);
    ASSERT_TRUE(test::eventually([&] { return !stale->isOpen(); }, 10s));
    const auto fresh = m_client.open(upload(idleCloser.url()), std::move(stale));
    EXPECT_EQ(fresh->readAll(), "done");
    EXPECT_EQ(idleCloser.connections(), 2);
    EXPECT_EQ(idleCloser.wholeRequests(), 1);
}

// When the server drops the connection opened ahead as the request arrives, the request goes
// once more over a new connection only if it cannot have arrived whole: a reset before its
// 64 MB body could have is sent again; a request read whole and left unanswered may have been
// acted on, so it fails instead.
TEST_F(NetPreconnectionTest, DroppedRequestIsSentAgainOnlyWhenItCannotHaveArrivedWhole)
{
    struct Row {
        const char *what;
        Conduct first;
        std::size_t bodySize;
        bool succeeds;
        int connections;
    };
    const Row rows[] = {
        {"reset before the body", Conduct::ResetOnRequestHead, std::size_t(64) << 20, true, 2},
        {"closed after the whole request", Conduct::CloseAfterRequest, 1000, false, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ConnectionServer server({row.first, Conduct::Answer});
        auto connection = preconnect(server.url());
        ASSERT_NE(connection, nullptr);
        const auto request = upload(server.url(), row.bodySize);
        if (row.succeeds) {
            EXPECT_EQ(m_client.open(request, std::move(connection))->readAll(), "done");
        } else {
            const auto error = test::thrownBy<NetError>(
                [&] { (void)m_client.open(request, std::move(connection)); });
            EXPECT_EQ(error.kind(), NetError::Kind::Transport);
        }
        EXPECT_EQ(server.connections(), row.connections);
        EXPECT_EQ(server.wholeRequests(), 1);
    }
}

// The handshake happens on the connection opened ahead, as strictly verified as on any other.
// The https endpoint is the test WebSocket server, which answers a plain request with 426.
TEST(NetPreconnectionTls, HandshakeOnTheConnectionOpenedAheadIsVerified)
{
    const test::TestCertificates certificates({"localhost"});
    test::TestWebSocketServer::Options serverOptions;
    serverOptions.tls = &certificates;
    test::TestWebSocketServer server(serverOptions);
    SystemClock clock;
    NetClient::Options options;
    options.trustedCertificates = certificates.caFile();
    const NetClient client(clock, options);
    const auto port = std::to_string(server.port());

    const std::string named = "https://localhost:" + port + "/";
    EXPECT_EQ(client.open(upload(named), preconnect(named))->head().status, 426);

    const std::string wrongName = "https://127.0.0.1:" + port + "/";
    const auto error = test::thrownBy<NetError>(
        [&] { (void)client.open(upload(wrongName), preconnect(wrongName)); });
    EXPECT_EQ(error.kind(), NetError::Kind::Transport);
}

// A server that refuses an upload with an answer as soon as the request's head has come, then
// resets the connection, is never asked again: the caller gets that answer, or the reset when
// curl failed on it before reading the answer (as without a connection opened ahead), never the
// answer to a second request. The race between the answer and the reset goes either way, so
// the upload is tried many times.
TEST_F(NetPreconnectionTest, AnAnswerThatCameBeforeTheWholeRequestIsNeverAskedAgain)
{
    for (int attempt = 0; attempt < 40; ++attempt) {
        SCOPED_TRACE(attempt);
        ConnectionServer server({Conduct::RefuseOnRequestHead, Conduct::Answer});
        auto connection = preconnect(server.url());
        ASSERT_NE(connection, nullptr);
        try {
            const auto transfer =
                m_client.open(upload(server.url(), std::size_t(16) << 20), std::move(connection));
            EXPECT_EQ(transfer->head().status, 401);
            EXPECT_EQ(transfer->readAll(), "refused");
        } catch (const NetError &error) {
            EXPECT_EQ(error.kind(), NetError::Kind::Transport);
        }
        EXPECT_EQ(server.connections(), 1);
        EXPECT_EQ(server.wholeRequests(), 0);
    }
}

// The request to a server known by name goes to the address the lookup found, without a
// second lookup of its own (curl could not find this name).
TEST_F(NetPreconnectionTest, ANamedServerIsReachedAtTheAddressItsLookupFound)
{
    ConnectionServer server({Conduct::Answer});
    NameServer names(NameServer::Known{{"stt.provider.test", {"127.0.0.1"}}});
    NetNameLookups lookups(names.resolver(), NetNameLookups::kDefaultLimit);
    const std::string url = "http://stt.provider.test:" + std::to_string(server.port()) + "/";

    auto connection = NetPreconnection::open(url, 10s, lookups);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(m_client.open(upload(url), std::move(connection))->readAll(), "done");
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(names.asked("stt.provider.test"), 1);
}

struct ProxyCase {
    const char *what;
    /// Variables set beside the proxy's address; "proxy" stands for that address.
    std::vector<std::pair<const char *, const char *>> environment;
    const char *scheme;
    bool proxied;
};

// Whenever the request goes through the user's proxy, nothing is opened ahead, so the server
// sees no connection from the user's own address; a host `no_proxy` exempts is connected to
// ahead, as the request goes there directly. Over http the request is sent too, through a
// local proxy, and the server counts who came.
TEST_F(NetPreconnectionTest, NothingIsOpenedAheadWhenTheRequestGoesThroughAProxy)
{
    const ProxyCase cases[] = {
        {"http_proxy", {{"http_proxy", "proxy"}}, "http", true},
        {"all_proxy", {{"all_proxy", "proxy"}}, "http", true},
        {"ALL_PROXY", {{"ALL_PROXY", "proxy"}}, "http", true},
        {"no_proxy names other hosts",
         {{"http_proxy", "proxy"}, {"no_proxy", "example.com, .1, 127.0.0.10"}},
         "http",
         true},
        {"no_proxy names the host",
         {{"http_proxy", "proxy"}, {"no_proxy", "a.test,127.0.0.1"}},
         "http",
         false},
        {"NO_PROXY exempts every host", {{"all_proxy", "proxy"}, {"NO_PROXY", "*"}}, "http", false},
        {"https_proxy", {{"https_proxy", "proxy"}}, "https", true},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", "proxy"}}, "https", true},
        {"a proxy for https only", {{"https_proxy", "proxy"}}, "http", false},
        {"a proxy for http only", {{"http_proxy", "proxy"}}, "https", false},
    };
    const char *const variables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                     "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.what);
        RelayProxy proxy;
        ConnectionServer server({Conduct::Answer});
        std::vector<std::unique_ptr<test::ScopedEnv>> environment;
        for (const char *name : variables) {
            environment.push_back(std::make_unique<test::ScopedEnv>(name, nullptr));
        }
        for (const auto &[name, value] : row.environment) {
            const std::string set = std::string(value) == "proxy" ? proxy.url() : value;
            environment.push_back(std::make_unique<test::ScopedEnv>(name, set.c_str()));
        }
        const std::string url =
            std::string(row.scheme) + "://127.0.0.1:" + std::to_string(server.port()) + "/";

        auto connection = preconnect(url);
        EXPECT_EQ(connection == nullptr, row.proxied);
        if (std::string(row.scheme) == "http") {
            EXPECT_EQ(m_client.open(upload(url), std::move(connection))->readAll(), "done");
            EXPECT_EQ(proxy.connections(), row.proxied ? 1 : 0);
            EXPECT_EQ(server.connections(), 1);
        }
    }
}

// A name server that never answers holds the opening no longer than its time-out, nor past its
// stop; the lookup itself runs on unwatched.
TEST(NetPreconnectionLookup, ASilentNameServerHoldsTheCallerOnlyUntilItsTimeOutOrStop)
{
    NameServer names;
    NetNameLookups lookups(names.resolver(), NetNameLookups::kDefaultLimit);
    EXPECT_EQ(NetPreconnection::open("https://slow.provider.test/", 300ms, lookups), nullptr);
    EXPECT_EQ(names.asked("slow.provider.test"), 1);

    std::stop_source stop;
    std::unique_ptr<NetPreconnection> opened;
    std::jthread preparing([&] {
        opened =
            NetPreconnection::open("https://other.provider.test/", 1h, lookups, stop.get_token());
    });
    ASSERT_TRUE(test::eventually([&] { return names.asked("other.provider.test") == 1; }));
    stop.request_stop();
    preparing.join();
    EXPECT_EQ(opened, nullptr);
    EXPECT_TRUE(names.silent());
}

// Dictations in a row each stop the preparation they started while the name server stays
// silent: the preparations give their workers back, so the next dictation's finish runs at
// once, and the name is looked up once however often it was asked for.
TEST(NetPreconnectionLookup, StoppedPreparationsLeaveThePoolFree)
{
    NameServer names;
    NetNameLookups lookups(names.resolver(), NetNameLookups::kDefaultLimit);
    std::atomic<int> prepared = 0;
    std::atomic<bool> finished = false;
    ThreadPool pool(4);
    for (int dictation = 0; dictation < 4; ++dictation) {
        std::stop_source preparation;
        pool.post([&lookups, &prepared, stop = preparation.get_token()] {
            EXPECT_EQ(NetPreconnection::open("https://stt.provider.test/", 10s, lookups, stop),
                      nullptr);
            ++prepared;
        });
        ASSERT_TRUE(test::eventually([&] { return names.asked("stt.provider.test") == 1; }));
        preparation.request_stop();
    }
    pool.post([&] { finished = true; });
    EXPECT_TRUE(test::eventually([&] { return finished.load(); }));
    EXPECT_TRUE(test::eventually([&] { return prepared == 4; }));
    EXPECT_TRUE(names.silent());
    EXPECT_EQ(names.asked("stt.provider.test"), 1);
}

// Names the silent server holds count against the limit: a further name is not looked up at
// all, while a name already asked for joins its lookup.
TEST(NetPreconnectionLookup, AtMostTheLimitOfNamesIsLookedUpAtOnce)
{
    NameServer names;
    NetNameLookups lookups(names.resolver(), 2);
    const auto passed = std::chrono::steady_clock::now();
    for (const char *name : {"a.test", "b.test"}) {
        EXPECT_TRUE(lookups.find(name, passed, {}).empty());
    }
    ASSERT_TRUE(
        test::eventually([&] { return names.asked("a.test") + names.asked("b.test") == 2; }));
    EXPECT_TRUE(lookups.find("a.test", passed, {}).empty());
    EXPECT_TRUE(lookups.find("c.test", passed, {}).empty());
    EXPECT_EQ(names.asked("c.test"), 0);
    EXPECT_EQ(names.asked("a.test"), 1);
}

TEST(NetPreconnection, NothingToConnectToGivesNoConnection)
{
    std::string closedPort;
    {
        ConnectionServer gone({Conduct::Answer});
        closedPort = gone.url();
    }
    for (const std::string &url : {closedPort, std::string("ftp://127.0.0.1/file"),
                                   std::string("not a url"), std::string("http://")}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(preconnect(url), nullptr);
    }
}

} // namespace
} // namespace sayvelo
