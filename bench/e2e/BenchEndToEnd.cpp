// Where the time of a real dictation goes once the user lets go of the key: the sayvelo
// executable on the test desktop against a transcription server that answers at once, typing
// into another application. Prints the median of each phase over repeated dictations:
//   release → request   from the key release to the upload arriving at the server
//   answer → keystroke  from the server's answer to the paste keystroke in the target
//   keystroke → text    from that keystroke to the text in the target's field
// Run inside scripts/test-env. Usage: bench_e2e [DICTATIONS]
#include "EndToEndDesktop.hpp"

#include "AudioFixtures.hpp"

#include <TestSupport/TestHttpServer.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using namespace sayvelo;
using namespace std::chrono_literals;

double medianMilliseconds(std::vector<long long> nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto n = nanoseconds.size();
    const double middle = n % 2 == 1
                              ? double(nanoseconds[n / 2])
                              : (double(nanoseconds[n / 2 - 1]) + double(nanoseconds[n / 2])) / 2.0;
    return middle / 1e6;
}

int fail(const char *what, const e2e::Session &session)
{
    std::fprintf(stderr, "bench_e2e: %s\n%s\n", what, session.appLogText().c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const int dictations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    e2e::XDesktop desktop;
    if (!desktop.open()) {
        std::fputs("bench_e2e: no X display; run it inside scripts/test-env\n", stderr);
        return 1;
    }
    e2e::Session session;
    const PCMBuffer speech =
        test::spokenPhrase(session.folders, "send the report to Dana by Friday");
    const auto speechFile = session.folders.file("speech16k.wav");

    std::mutex mutex;
    std::vector<long long> arrivals;
    std::vector<long long> answers;
    test::TestHttpServer server;
    server.setHandler([&](const test::RecordedRequest &) {
        const auto arrived = e2e::monotonicNanoseconds();
        test::ScriptedResponse response;
        response.body = R"({"text":"Send the report to Dana by Friday.","language":"english"})";
        std::lock_guard lock(mutex);
        arrivals.push_back(arrived);
        answers.push_back(e2e::monotonicNanoseconds());
        return response;
    });
    session.configure([](SettingsStore &settings) {
        settings.set(SettingKeys::openAIAPIKey(), std::string("sk-bench"));
        settings.set(SettingKeys::activationMode(), std::string("push"));
    });
    if (!session.startApp(SAYVELO_APP_BINARY, {"OpenAIBaseURL=" + server.baseUrl()})) {
        return fail("the application did not start", session);
    }
    if (!session.startTarget(E2E_TARGET_BINARY, "earlier clipboard text")) {
        return fail("the target did not get the focus", session);
    }

    std::vector<long long> toRequest;
    std::vector<long long> toKeystroke;
    std::vector<long long> toText;
    for (int i = 0; i < dictations; ++i) {
        const int pastesBefore = session.targetState()->pasteKeys;
        const auto recordings = session.appLogCount("pipeline.recording");
        const auto done = session.appLogCount("pipeline.done");
        desktop.key(e2e::XDesktop::kRightAlt, true);
        if (!test::eventually(
                [&] { return session.appLogCount("pipeline.recording") > recordings; }, 30s) ||
            !session.play(speechFile)) {
            return fail("the recording did not start or the speech did not play", session);
        }
        const auto releasedAt = e2e::monotonicNanoseconds();
        desktop.key(e2e::XDesktop::kRightAlt, false);

        std::optional<e2e::TargetState> pasted;
        const bool landed = test::eventually(
            [&] {
                pasted = session.targetState();
                return pasted && pasted->pasteKeys > pastesBefore &&
                       pasted->changedAt >= pasted->pasteKeyAt;
            },
            60s);
        if (!landed || !server.waitForRequests(std::size_t(i) + 1, 10s) ||
            !test::eventually([&] { return session.appLogCount("pipeline.done") > done; }, 30s)) {
            return fail("the dictation did not reach the target", session);
        }
        std::lock_guard lock(mutex);
        toRequest.push_back(arrivals.at(std::size_t(i)) - releasedAt);
        toKeystroke.push_back(pasted->pasteKeyAt - answers.at(std::size_t(i)));
        toText.push_back(pasted->changedAt - pasted->pasteKeyAt);
    }

    std::printf("end-to-end dictation, %d runs, speech %.2f s, medians:\n", dictations,
                speech.duration());
    std::printf("  release -> request    %8.1f ms\n", medianMilliseconds(toRequest));
    std::printf("  answer -> keystroke   %8.1f ms\n", medianMilliseconds(toKeystroke));
    std::printf("  keystroke -> text     %8.1f ms\n", medianMilliseconds(toText));
    return 0;
}
