// The whole browser sign-in: the service's authorize page redirects to the web callback page,
// whose application address reaches this process through a second launch of the real
// executable, is routed to the auth store, and the code it carries becomes the session.
#include "App/AppURL.hpp"
#include "App/InstanceServer.hpp"
#include "App/SingleInstance.hpp"

#include "FakeGoTrue.hpp"

#include <Core/Log.hpp>
#include <Core/ManualClock.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <SyncKit/AuthStore.hpp>
#include <SyncKit/GoTrueClient.hpp>
#include <SyncKit/OAuthBrowserBridge.hpp>
#include <SyncKit/SupabaseAuthBackend.hpp>
#include <TestSupport/ScopedEnv.hpp>
#include <TestSupport/TempDir.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/Wait.hpp>
#include <TestSupport/RealClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>
#include <thread>

// Plays a complete browser sign-in with a fake auth service, a local web server and the real
// executable. The sign-in runs on its own thread and asks the bridge to open an address; a browser
// thread follows it and launches the executable with the callback address. That process hands the
// address to the instance server here, whose signal passes it to the auth store. The main thread
// must keep processing Qt events throughout, or the request would never arrive. The spawned
// process inherits this environment, including the private runtime folder.
extern char **environ;

namespace sayvelo {
namespace {

/// Launches the application with `url` in this process's environment and returns its exit code.
int launchSecondInstance(const std::string &url, const std::filesystem::path &log)
{
    std::vector<std::string> arguments = {SAYVELO_APP_BINARY, url};
    std::vector<char *> argv;
    // The pointers refer into the strings above, so `arguments` must not change until the spawn
    // has returned.
    for (auto &argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // Comes after the log is opened on descriptor 1, so that errors go to the same file as normal
    // output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        return -1;
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    // A process ended by a signal gives 128 plus its number, so signal 9 reads as 137 and cannot
    // pass for exit code 0.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "BrowserSignInRoundTripTest";
    static char *argv[] = {name, nullptr};
    // A process can hold only one application object, so one that already exists is reused.
    static auto *app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                    : new QCoreApplication(argc, argv);
    return *app;
}

TEST(BrowserSignInRoundTrip, TheCallbackOfASecondLaunchCompletesTheSignIn)
{
    application();
    test::TempDir folders;
    const auto runtime = folders.path() / "run";
    std::filesystem::create_directory(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    test::ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.c_str());
    test::ScopedEnv noJournal("SAYVELO_LOG_NO_JOURNAL", "1");
    const auto folder = SingleInstance::runtimeFolder();
    ASSERT_TRUE(folder);
    // Taking the lock and listening on the socket makes this process the running instance, so the
    // launch below finds someone to hand its address to.
    auto lock = InstanceLock::tryAcquire(SingleInstance::lockPath(*folder));
    ASSERT_TRUE(lock);
    InstanceServer server;
    ASSERT_TRUE(server.listen(SingleInstance::socketPath(*folder)));

    ManualClock clock;
    test::FakeGoTrue goTrue(clock);
    // The service knows the user by a lower-case identifier; the session checked at the end
    // carries it in upper case.
    goTrue.addAccount("ada@example.com", "pw", "6f1c2a4e-bb00-4c00-8a00-00000000000a");
    goTrue.setBrowserAccount("ada@example.com");
    test::TestHttpServer http;
    http.setHandler([&](const test::RecordedRequest &request) {
        if (request.path == "/auth/callback") {
            test::ScriptedResponse page;
            page.contentType = "text/plain";
            // The body is the application's address with the code copied from the redirect,
            // standing in for a web page that opens it.
            page.body = "sayvelo://auth/cb?code=" + test::FakeGoTrue::queryValue(request, "code");
            return page;
        }
        return goTrue.handle(request).value_or(test::FakeGoTrue::error(404, "nf", "nf"));
    });

    CurlHTTPClient httpClient{test::realClock()};
    InMemoryKeychainStore keychain;
    GoTrueClient::Options options;
    options.redirectURL = http.baseUrl() + "/auth/callback";
    auto client = std::make_shared<GoTrueClient>(httpClient, http.baseUrl(), "anon", &keychain,
                                                 clock, options);
    std::vector<std::thread> browser;
    // Starts at a value that is neither an exit code nor the -1 of a failed spawn, so a launch
    // that never happened is recognisable.
    std::atomic<int> secondExit{-2};
    std::string callback;
    auto bridge = std::make_shared<OAuthBrowserBridge>(
        [&](const std::string &url) {
            // The browser: follows the service's redirect to the web page, which opens the
            // application's address, that is, launches the application once more.
            browser.emplace_back([&, url] {
                HTTPRequest request;
                request.url = url;
                // Written without a lock; the test reads it only after this thread has been
                // joined.
                callback = httpClient.send(request).body;
                secondExit = launchSecondInstance(callback, folders.file("second.log"));
            });
        },
        clock);
    AuthStore store(std::make_unique<SupabaseAuthBackend>(client, bridge));

    std::vector<std::thread> routed;
    QObject::connect(&server, &InstanceServer::requestReceived,
                     [&](const SingleInstance::Request &request) {
                         for (const auto &url : request.urls) {
                             if (AppURL::parse(url).route() == AppURLRoute::Auth) {
                                 // Handled on another thread so that the slot returns and the
                                 // event loop stays free.
                                 routed.emplace_back([&store, url] { store.handleCallback(url); });
                             }
                         }
                     });

    LogCapture logs;
    auto signIn = std::async(std::launch::async, [&] {
        store.signInWithOAuth(OAuthProvider::google(), "email profile openid");
    });
    const bool finished = test::eventually(
        [&] {
            // Delivers the second launch's request, which arrives through this thread's event
            // loop.
            QCoreApplication::processEvents();
            return signIn.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        },
        std::chrono::seconds(30));
    // Joined before any assertion can leave the test, since destroying a joinable thread ends the
    // program.
    for (auto &thread : browser) {
        thread.join();
    }
    for (auto &thread : routed) {
        thread.join();
    }
    ASSERT_TRUE(finished) << test::TempDir::read(folders.file("second.log"));
    // Rethrows here whatever the sign-in threw on its thread.
    signIn.get();

    EXPECT_EQ(secondExit.load(), 0) << test::TempDir::read(folders.file("second.log"));
    ASSERT_TRUE(store.current());
    EXPECT_EQ(store.current()->userID, "6F1C2A4E-BB00-4C00-8A00-00000000000A");
    EXPECT_EQ(goTrue.userOfToken(store.current()->accessToken),
              "6f1c2a4e-bb00-4c00-8a00-00000000000a");
    const auto code = callback.substr(callback.find("code=") + 5);
    ASSERT_FALSE(code.empty());
    // The code can be exchanged for a session, so the log may name the callback address but not
    // the code.
    EXPECT_FALSE(logs.contains(code)) << logs.joined();
    EXPECT_TRUE(logs.contains("launchFlow received callback=sayvelo://auth/cb")) << logs.joined();
}

} // namespace
} // namespace sayvelo
