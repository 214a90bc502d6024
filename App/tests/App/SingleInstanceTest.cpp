// One Sayvelo per user: the lock, the request format, the peer check and forwarding.
#include <App/SingleInstance.hpp>

#include <Core/ManualClock.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>
#include <variant>

namespace sayvelo {
namespace {

// Tries out what keeps a program to one running instance: a file lock, the text form of a request,
// the choice of runtime folder, the check of the peer's user id, and forwarding over a Unix
// socket. The codec and check tests compare exact reason texts. For forwarding, a small listener
// plays the running instance, so a test sees both the bytes that were sent and how the reply was
// read. The patient variant blocks while it retries, so it runs on a second thread while the test
// thread moves a manual clock.
TEST(SingleInstance, OnlyOneProcessHoldsTheLock)
{
    test::TempDir folder;
    auto first = InstanceLock::tryAcquire(folder.file("sayvelo.lock"));
    ASSERT_TRUE(first);
    // flock locks belong to the open file, so a second open in this process competes too.
    EXPECT_FALSE(InstanceLock::tryAcquire(folder.file("sayvelo.lock")));
    // Destroying the holder has to release the lock; the attempt after it succeeds for that reason
    // alone.
    first.reset();
    EXPECT_TRUE(InstanceLock::tryAcquire(folder.file("sayvelo.lock")));
}

TEST(SingleInstance, RequestsSurviveTheTripAndMalformedOnesAreRefused)
{
    using Request = SingleInstance::Request;
    // One address, two addresses and none at all. The empty request is valid in its own right and
    // must come back equal, not as a refusal.
    for (const Request &request : {Request{{"sayvelo://billing?x=1"}},
                                   Request{{"sayvelo://auth?code=a", "b:c"}}, Request{}}) {
        const auto decoded = SingleInstance::decode(SingleInstance::encode(request));
        ASSERT_TRUE(std::holds_alternative<Request>(decoded));
        EXPECT_EQ(std::get<Request>(decoded), request);
    }
    // The limit itself plus "open " and the line feed: 65536 + 6 = 65542 bytes. It is a named
    // string because the table below holds views, which need an owner that outlives the loop.
    const std::string tooLong =
        "open " + std::string(SingleInstance::kMaximumMessageBytes, 'a') + "\n";
    // Reasons are compared word for word. The second row lacks its closing line feed, the third
    // puts an open line after reopen, and the fourth uses an unknown verb. The row with "open "
    // and nothing after it is well formed, so it gets the more precise reason.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {"", "malformed request"},
        {"open sayvelo://auth", "malformed request"},
        {"reopen\nopen x\n", "malformed request"},
        {"close x\n", "malformed request"},
        {"open \n", "an empty address"},
        {"open sayvelo://auth\x1b[2J\n", "the address holds a control character"},
        {tooLong, "the request is longer than 65536 bytes"},
    };
    for (const auto &[bytes, reason] : refused) {
        const auto decoded = SingleInstance::decode(bytes);
        // Checked with ASSERT because std::get throws when the variant holds the other type. The
        // shown text is cut to 40 bytes, or the oversized row would fill the output.
        ASSERT_TRUE(std::holds_alternative<SingleInstance::Refusal>(decoded))
            << bytes.substr(0, 40);
        EXPECT_EQ(std::get<SingleInstance::Refusal>(decoded).reason, reason) << bytes.substr(0, 40);
    }
}

// What a later launch may hand over: the same rule on both ends of the socket.
TEST(SingleInstance, AddressesMustBeTextWithoutControlCharactersAndFew)
{
    using Request = SingleInstance::Request;
    const std::string control = "the address holds a control character";
    const std::string notText = "the address is not valid UTF-8";
    struct Case {
        const char *name;
        Request request;
        std::optional<std::string> refusal;
    };
    // The NUL row gives its length, 10 + 4 + 1 + 1 = 16, because a plain literal would end at the
    // NUL. U+009B is encoded as C2 9B, which is valid UTF-8, so it is refused as a control
    // character, while a lone FF or a cut sequence is refused as not being text. Sixteen addresses
    // pass and seventeen do not, which pins the limit from both sides.
    const Case cases[] = {
        {"sign-in callback", {{"sayvelo://auth?code=abc&state=xyz"}}, std::nullopt},
        {"non-ASCII text", {{"sayvelo://billing?plan=caf\u00e9\u2713"}}, std::nullopt},
        {"reopen", {}, std::nullopt},
        {"NUL", {{std::string("sayvelo://auth\0x", 16)}}, control},
        {"escape", {{"sayvelo://auth\x1b]0;owned\x07"}}, control},
        {"carriage return", {{"sayvelo://auth\rforged"}}, control},
        {"line feed", {{"sayvelo://auth\nopen sayvelo://billing"}}, control},
        {"delete", {{"sayvelo://auth\x7f"}}, control},
        {"C1 control (CSI)", {{"sayvelo://auth\u009b2J"}}, control},
        {"stray byte", {{"sayvelo://auth\xff"}}, notText},
        {"overlong slash", {{"sayvelo://auth\xc0\xaf"}}, notText},
        {"cut sequence", {{"sayvelo://auth\xe2\x82"}}, notText},
        {"surrogate", {{"sayvelo://auth\xed\xa0\x80"}}, notText},
        {"70 kB address",
         {{"sayvelo://auth?code=" + std::string(70'000, 'a')}},
         "the request is longer than 65536 bytes"},
        {"1 MB address",
         {{"sayvelo://auth?code=" + std::string(1'000'000, 'a')}},
         "the request is longer than 65536 bytes"},
        {"sixteen addresses", {std::vector<std::string>(16, "sayvelo://billing")}, std::nullopt},
        {"seventeen addresses",
         {std::vector<std::string>(17, "sayvelo://billing")},
         "more than 16 addresses in one request"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = SingleInstance::check(c.request);
        // The refusal is reduced to an optional string, so that accepted and refused cases fit one
        // comparison and a wrong refusal prints its reason.
        EXPECT_EQ(refusal ? std::optional(refusal->reason) : std::nullopt, c.refusal);
        // The running instance applies the same rule to the bytes a sender may not have checked
        // (a line feed only ever reaches it as the end of a line).
        if (std::string_view(c.name) == "line feed") {
            continue;
        }
        // The encoder is given bad requests too and has to pass their bytes on, otherwise decode
        // could not arrive at the same reason as check.
        const auto decoded = SingleInstance::decode(SingleInstance::encode(c.request));
        if (c.refusal) {
            ASSERT_TRUE(std::holds_alternative<SingleInstance::Refusal>(decoded));
            EXPECT_EQ(std::get<SingleInstance::Refusal>(decoded).reason, *c.refusal);
        } else {
            EXPECT_EQ(std::get<Request>(decoded), c.request);
        }
    }
}

TEST(SingleInstance, RuntimeFolderMustBePrivateAndAbsolute)
{
    test::TempDir folder;
    {
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().c_str());
        // This also relies on the temporary folder being created private, since the same path is
        // refused further down once its mode is opened up.
        EXPECT_EQ(SingleInstance::runtimeFolder(), folder.path());
        ::chmod(folder.path().c_str(), 0755);
        // Just the mode has changed since the accepted call, so 0755, which lets other users list
        // and enter the folder, is enough for a refusal.
        EXPECT_EQ(SingleInstance::runtimeFolder(), std::nullopt);
        ::chmod(folder.path().c_str(), 0700);
    }
    test::ScopedEnv relative("XDG_RUNTIME_DIR", "run/user");
    EXPECT_EQ(SingleInstance::runtimeFolder(), std::nullopt);
    // Laid over the relative value from above. The two overrides are destroyed in reverse order,
    // so each one ends while the one below it is still in place.
    test::ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(SingleInstance::runtimeFolder(), std::nullopt);
}

// Tests cannot switch users, so the comparison stands in for a peer of another user.
TEST(SingleInstance, PeerCheckSeesTheConnectingUser)
{
    int fds[2];
    // Both ends belong to this process, so the peer whose user id is read is the test itself. That
    // is why geteuid() is the expected value below.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::optional<uid_t> seen;
    // The caller's rule makes the decision and peerIsAllowed supplies the user id. The variable
    // starts empty, so the comparison that follows also shows that the rule was called.
    EXPECT_TRUE(SingleInstance::peerIsAllowed(fds[0], [&](uid_t uid) {
        seen = uid;
        return true;
    }));
    EXPECT_EQ(seen, ::geteuid());
    EXPECT_TRUE(SingleInstance::peerIsAllowed(fds[0], SingleInstance::sameUserOnly()));
    EXPECT_FALSE(SingleInstance::peerIsAllowed(fds[0], [](uid_t uid) { return uid == 12345; }));
    // No user id can be read from an invalid descriptor, and a failed lookup counts as not
    // allowed.
    EXPECT_FALSE(SingleInstance::peerIsAllowed(-1, SingleInstance::sameUserOnly()));
    ::close(fds[0]);
    ::close(fds[1]);
}

/// A listener on `path` that serves each connection on its own thread with `serve(fd)`.
class RawListener {
public:
    // Once the constructor returns, clients can connect, even before any thread accepts them; they
    // wait in the backlog. The checks are EXPECT because ASSERT contains a return statement that a
    // constructor cannot use.
    explicit RawListener(const std::filesystem::path &path, int backlog = 4)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, path.c_str());
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(m_fd, backlog), 0);
    }
    ~RawListener() { ::close(m_fd); }

    /// Accepts one connection, reads the request to its end and writes `answer` back.
    std::future<std::string> answerOnce(std::string answer)
    {
        // Accepting happens on another thread, so the test can call the blocking forward
        // meanwhile. The task uses this object, so the listener has to outlive the future. The
        // tests declare the listener first, and a future from std::async waits for its task when
        // destroyed.
        return std::async(std::launch::async, [this, answer] {
            const int client = ::accept(m_fd, nullptr, nullptr);
            std::string received;
            char buffer[256];
            // The loop ends when the sender closes its writing side, and the answer goes out only
            // after that. A client must therefore finish sending before it waits for the reply, or
            // both sides would wait for each other. MSG_NOSIGNAL turns a client that has already
            // left into an ignored error instead of a SIGPIPE that ends the test program.
            for (ssize_t n; (n = ::read(client, buffer, sizeof(buffer))) > 0;) {
                received.append(buffer, std::size_t(n));
            }
            (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
            ::close(client);
            return received;
        });
    }

private:
    int m_fd = -1;
};

TEST(SingleInstance, ForwardReportsTheListenersAnswer)
{
    using Status = SingleInstance::ForwardResult::Status;
    test::TempDir folder;
    const auto path = SingleInstance::socketPath(folder.path());
    RawListener listener(path);
    struct Case {
        const char *answer;
        Status status;
        std::string reason;
    };
    // A refusal's reason is the text after "refused ", without the line feed. A connection closed
    // without a reply and a reply in unknown words both give NoAnswer, which stays distinct from
    // NotReached because the request was sent.
    const Case cases[] = {
        {"ok\n", Status::Delivered, ""},
        {"refused the address holds a control character\n", Status::Refused,
         "the address holds a control character"},
        {"", Status::NoAnswer, ""},
        {"something else\n", Status::NoAnswer, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        // Started before forward, which waits for the reply. Which thread gets going first does
        // not matter, because the socket is already listening.
        auto received = listener.answerOnce(c.answer);
        const auto result = SingleInstance::forward(path, {{"sayvelo://billing?x=1"}},
                                                    SingleInstance::sameUserOnly());
        // get() waits for the listener's thread, so these are all the bytes up to the end of the
        // stream: verb, one space, address, line feed.
        EXPECT_EQ(received.get(), "open sayvelo://billing?x=1\n");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.refusal.reason, c.reason);
    }
}

TEST(SingleInstance, ForwardSendsNothingToAListenerOfAnotherUserOrToNobody)
{
    using Status = SingleInstance::ForwardResult::Status;
    test::TempDir folder;
    const auto path = SingleInstance::socketPath(folder.path());
    {
        RawListener listener(path);
        auto received = listener.answerOnce("ok\n");
        // The rule refuses every user id, so forward has to drop the connection after looking at
        // the peer and before writing the address with its code.
        EXPECT_EQ(
            SingleInstance::forward(path, {{"sayvelo://auth?code=x"}}, [](uid_t) { return false; })
                .status,
            Status::NotReached);
        // That get() returns at all shows a connection was made, since accept would still be
        // waiting otherwise. The empty string shows it was closed with nothing written.
        EXPECT_EQ(received.get(), "");
    }
    // Nothing was ever bound to this path. The status is the same as for a listener of another
    // user, so a caller cannot tell the two apart by it.
    EXPECT_EQ(
        SingleInstance::forward(folder.file("nobody.socket"), {}, SingleInstance::sameUserOnly())
            .status,
        Status::NotReached);
}

// Nobody answers: the entry keeps trying for five seconds on its clock, then gives up.
TEST(SingleInstance, ForwardingPatientlyGivesUpAfterFiveSecondsOnItsClock)
{
    using namespace std::chrono_literals;
    test::TempDir folder;
    ManualClock clock;
    // The call sleeps on the manual clock and would block this thread for good, as nobody would be
    // left to move the time. The future is declared after the folder and the clock it uses, so it
    // is waited for before they go.
    auto forwarded = std::async(std::launch::async, [&] {
        return SingleInstance::forwardPatiently(folder.file("nobody.socket"), {},
                                                SingleInstance::sameUserOnly(), clock);
    });
    // Each failed try pauses 100 ms; after 49 pauses the 50th try has failed too.
    for (int pause = 1; pause < SingleInstance::kForwardAttempts; ++pause) {
        // Time may move only once the other thread is asleep. Advancing earlier would make the
        // next sleep start from the later time, and the count of pauses would no longer match.
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(SingleInstance::kForwardRetryPause);
    }
    ASSERT_TRUE(clock.waitForSleepers(1));
    // 49 pauses of 100 ms make 4.9 s; this step ends one nanosecond short of 5 s.
    clock.advance(SingleInstance::kForwardRetryPause - 1ns);
    // The 50 ms are real time. A correct run is still asleep here however slow the machine is, so
    // the wait cannot cause a false failure; it gives an early return the chance to show.
    EXPECT_EQ(forwarded.wait_for(50ms), std::future_status::timeout) << "gave up before 5 s";
    clock.advance(1ns);
    EXPECT_EQ(forwarded.get().status, SingleInstance::ForwardResult::Status::NotReached);
}

// A listener that takes no connections leaves a launch waiting in connect() for room in its
// backlog; those waits count against the five seconds, so the entry does not wait fifty of them.
TEST(SingleInstance, ForwardingPatientlyStopsOnItsClockWhenAttemptsWait)
{
    using namespace std::chrono_literals;
    test::TempDir folder;
    const auto path = SingleInstance::socketPath(folder.path());
    // Nobody accepts on this listener, and with a backlog of 0 Linux still queues a single
    // connection.
    const RawListener listener(path, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // Fills the backlog.
    const int queued = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // This connection takes the one free place and keeps it as long as the descriptor is open. Any
    // later connect has to wait for room.
    ASSERT_EQ(::connect(queued, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);

    ManualClock clock;
    auto forwarded = std::async(std::launch::async, [&] {
        return SingleInstance::forwardPatiently(path, {}, SingleInstance::sameUserOnly(), clock);
    });
    // The first attempt waits for room until its time-out, then pauses on the clock.
    ASSERT_TRUE(clock.waitForSleepers(1, 60s));
    // 50 × 100 ms = 5 s in one step, after a single attempt. A loop that counted attempts alone
    // would have 49 left and try again.
    clock.advance(SingleInstance::kForwardAttempts * SingleInstance::kForwardRetryPause);
    // Nobody moves the clock again, so a further attempt would end in a pause that lasts, and this
    // wait would run out. The 60 s are real time and merely bound a failing run.
    ASSERT_EQ(forwarded.wait_for(60s), std::future_status::ready) << "tried again after 5 s";
    EXPECT_EQ(forwarded.get().status, SingleInstance::ForwardResult::Status::NotReached);
    ::close(queued);
}

} // namespace
} // namespace sayvelo
