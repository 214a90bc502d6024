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

namespace sayvelo {
namespace {

TEST(SingleInstance, OnlyOneProcessHoldsTheLock)
{
    test::TempDir folder;
    auto first = InstanceLock::tryAcquire(folder.file("sayvelo.lock"));
    ASSERT_TRUE(first);
    // flock locks belong to the open file, so a second open in this process competes too.
    EXPECT_FALSE(InstanceLock::tryAcquire(folder.file("sayvelo.lock")));
    first.reset();
    EXPECT_TRUE(InstanceLock::tryAcquire(folder.file("sayvelo.lock")));
}

TEST(SingleInstance, RequestsSurviveTheTripAndMalformedOnesAreRefused)
{
    using Request = SingleInstance::Request;
    for (const Request &request :
         {Request{{"sayvelo://billing?x=1"}}, Request{{"sayvelo://auth?code=a", "b:c"}}, Request{}}) {
        EXPECT_EQ(SingleInstance::decode(SingleInstance::encode(request)), request);
    }
    const std::string tooLong = "open " + std::string(SingleInstance::kMaximumMessageBytes, 'a') + "\n";
    const std::string_view malformed[] = {"",       "open sayvelo://auth", "reopen\nopen x\n",
                                          "open \n", "close x\n",           tooLong};
    for (std::string_view bad : malformed) {
        EXPECT_EQ(SingleInstance::decode(bad), std::nullopt) << bad.substr(0, 40);
    }
}

TEST(SingleInstance, RuntimeFolderMustBePrivateAndAbsolute)
{
    test::TempDir folder;
    {
        test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.path().c_str());
        EXPECT_EQ(SingleInstance::runtimeFolder(), folder.path());
        ::chmod(folder.path().c_str(), 0755);
        EXPECT_EQ(SingleInstance::runtimeFolder(), std::nullopt);
        ::chmod(folder.path().c_str(), 0700);
    }
    test::ScopedEnv relative("XDG_RUNTIME_DIR", "run/user");
    EXPECT_EQ(SingleInstance::runtimeFolder(), std::nullopt);
    test::ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(SingleInstance::runtimeFolder(), std::nullopt);
}

// Tests cannot switch users, so the comparison stands in for a peer of another user.
TEST(SingleInstance, PeerCheckSeesTheConnectingUser)
{
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::optional<uid_t> seen;
    EXPECT_TRUE(SingleInstance::peerIsAllowed(fds[0], [&](uid_t uid) {
        seen = uid;
        return true;
    }));
    EXPECT_EQ(seen, ::geteuid());
    EXPECT_TRUE(SingleInstance::peerIsAllowed(fds[0], SingleInstance::sameUserOnly()));
    EXPECT_FALSE(SingleInstance::peerIsAllowed(fds[0], [](uid_t uid) { return uid == 12345; }));
    EXPECT_FALSE(SingleInstance::peerIsAllowed(-1, SingleInstance::sameUserOnly()));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(SingleInstance, ForwardSendsOnlyToAnAllowedListener)
{
    test::TempDir folder;
    const auto path = SingleInstance::socketPath(folder.path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 4), 0);

    std::string received;
    std::thread server([&] {
        const int client = ::accept(listener, nullptr, nullptr);
        char buffer[256];
        for (ssize_t n; (n = ::read(client, buffer, sizeof(buffer))) > 0;) {
            received.append(buffer, std::size_t(n));
        }
        ::close(client);
    });
    EXPECT_TRUE(SingleInstance::forward(path, {{"sayvelo://billing?x=1"}},
                                        SingleInstance::sameUserOnly()));
    server.join();
    EXPECT_EQ(received, "open sayvelo://billing?x=1\n");

    // A listener of another user gets nothing.
    std::thread refused([&] {
        const int client = ::accept(listener, nullptr, nullptr);
        char buffer[16];
        EXPECT_EQ(::read(client, buffer, sizeof(buffer)), 0);
        ::close(client);
    });
    EXPECT_FALSE(SingleInstance::forward(path, {{"sayvelo://auth?code=x"}},
                                         [](uid_t) { return false; }));
    refused.join();
    ::close(listener);
    EXPECT_FALSE(SingleInstance::forward(folder.file("nobody.socket"), {}, SingleInstance::sameUserOnly()));
}

// Nobody answers: the entry keeps trying for five seconds on its clock, then gives up.
TEST(SingleInstance, ForwardingPatientlyGivesUpAfterFiveSecondsOnItsClock)
{
    using namespace std::chrono_literals;
    test::TempDir folder;
    ManualClock clock;
    auto forwarded = std::async(std::launch::async, [&] {
        return SingleInstance::forwardPatiently(folder.file("nobody.socket"), {},
                                                SingleInstance::sameUserOnly(), clock);
    });
    // Each failed try pauses 100 ms; after 49 pauses the 50th try has failed too.
    for (int pause = 1; pause < SingleInstance::kForwardAttempts; ++pause) {
        ASSERT_TRUE(clock.waitForSleepers(1));
        clock.advance(SingleInstance::kForwardRetryPause);
    }
    ASSERT_TRUE(clock.waitForSleepers(1));
    clock.advance(SingleInstance::kForwardRetryPause - 1ns);
    EXPECT_EQ(forwarded.wait_for(50ms), std::future_status::timeout) << "gave up before 5 s";
    clock.advance(1ns);
    EXPECT_FALSE(forwarded.get());
}

} // namespace
} // namespace sayvelo
