// A parent for the child-lifetime tests: it starts one child of the process test helper through
// the process host, publishes the child's pid, and waits to be killed.
// Usage: process_parent_helper <how> <process_test_helper> <pid file>, where <how> is
//   server              a long-lived child, as local servers are run
//   stream              a framed child, as streaming helpers are run
//   run                 a one-off run, as whisper-cli is run (the child publishes its own pid)
//   stream-from-thread  a framed child started by a worker thread that has ended, kernel side
//                       included, before the child is asked for its pid
#include <ProcessHostKit/BackgroundProcess.hpp>
#include <ProcessHostKit/ProcessHost.hpp>
#include <ProcessHostKit/StreamingProcess.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace sayvelo;

void publish(const std::string &path, const std::string &text)
{
    const std::string partial = path + ".partial";
    std::ofstream(partial) << text;
    std::rename(partial.c_str(), path.c_str());
}

[[noreturn]] void waitToBeKilled()
{
    for (;;) {
        ::pause();
    }
}

// The kernel sends a child's parent-death signal as the thread that made it exits, which may be
// after `join` has returned; a thread is gone from /proc only once that is done.
void waitUntilThreadIsGone(long tid)
{
    const auto task = "/proc/self/task/" + std::to_string(tid);
    while (std::filesystem::exists(task)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        return 64;
    }
    const std::string how = argv[1];
    const std::filesystem::path helper = argv[2];
    const std::string pidFile = argv[3];
    try {
        if (how == "server") {
            const auto server = BackgroundProcess::launch(helper, {"sleep", "600"});
            publish(pidFile, std::to_string(server->pid()));
            waitToBeKilled();
        }
        if (how == "stream") {
            StreamingProcess child(helper, {"frame-pid"}, std::nullopt);
            publish(pidFile, child.exchange("pid?"));
            waitToBeKilled();
        }
        if (how == "run") {
            ProcessSpec spec;
            spec.executable = helper;
            spec.args = {"pid-file", pidFile};
            std::thread([spec] { (void)ProcessHost::run(spec); }).detach();
            waitToBeKilled();
        }
        if (how == "stream-from-thread") {
            StreamingProcess child(helper, {"frame-pid"}, std::nullopt);
            long tid = 0;
            std::thread([&] {
                tid = ::syscall(SYS_gettid);
                child.start();
            }).join();
            waitUntilThreadIsGone(tid);
            // Answers only if it outlived the thread.
            publish(pidFile, child.exchange("pid?"));
            waitToBeKilled();
        }
    } catch (const std::exception &error) {
        publish(pidFile, std::string("failed: ") + error.what());
        return 1;
    }
    return 64;
}
