// Where the time of a real dictation goes once the user lets go of the key: the sayvelo
// executable on the test desktop against a transcription server that answers at once, typing
// into another application. Prints the median of each phase over repeated dictations:
//   release -> request   from the key release to the whole upload at the server, in steps:
//                        the hotkey event taken by the dictation coordinator with the
//                        activation mode read, its handling on the main thread, the recorder
//                        stopped, the recording trimmed, the engine resolved from the settings
//                        and keyring with the dictionary read, the request's head at the server
//                        (encoding, request, connection) and its last byte there (the upload)
//   answer -> keystroke  from the server's answer to the paste keystroke in the target, in
//                        steps: the engine's answer read, the return to the main thread, the
//                        paste under way on a worker, the keystroke at the target (clipboard
//                        saved and written, Ctrl+V sent)
//   keystroke -> text    from that keystroke to the text in the target's field
// The steps inside the application come from its "pipeline.timing" debug line, stamped on the
// same monotonic clock as this tool; without that line only the totals and the server's steps
// are shown.
// Run inside scripts/test-env. Usage: bench_e2e [DICTATIONS]
#include "EndToEndDesktop.hpp"

#include "AudioFixtures.hpp"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace sayvelo;
using namespace std::chrono_literals;

using Nanoseconds = long long;

std::optional<double> medianMilliseconds(std::vector<Nanoseconds> nanoseconds)
{
    if (nanoseconds.empty()) {
        return std::nullopt;
    }
    std::sort(nanoseconds.begin(), nanoseconds.end());
    const auto n = nanoseconds.size();
    const double middle = n % 2 == 1
                              ? double(nanoseconds[n / 2])
                              : (double(nanoseconds[n / 2 - 1]) + double(nanoseconds[n / 2])) / 2.0;
    return middle / 1e6;
}

/// A local OpenAI-compatible transcription endpoint that notes when each request's head and its
/// last byte arrived and when it answered, on the monotonic clock.
class TimedTranscriptionServer {
public:
    struct Arrival {
        Nanoseconds head = 0;
        Nanoseconds body = 0;
        Nanoseconds answer = 0;
    };

    TimedTranscriptionServer()
    {
        // Runs once the head is read, before the body is.
        m_server.set_pre_routing_handler([this](const httplib::Request &, httplib::Response &) {
            const auto at = e2e::monotonicNanoseconds();
            std::lock_guard lock(m_mutex);
            m_heads.push_back(at);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.Post("/v1/audio/transcriptions",
                      [this](const httplib::Request &, httplib::Response &response) {
                          const auto body = e2e::monotonicNanoseconds();
                          response.set_content(
                              R"({"text":"Send the report to Dana by Friday.","language":"english"})",
                              "application/json");
                          std::lock_guard lock(m_mutex);
                          m_arrivals.push_back(
                              {m_heads.back(), body, e2e::monotonicNanoseconds()});
                      });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        test::eventually([this] { return m_server.is_running(); }, 10s);
    }
    ~TimedTranscriptionServer()
    {
        m_server.stop();
        m_thread.join();
    }

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::optional<Arrival> arrival(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        if (index >= m_arrivals.size()) {
            return std::nullopt;
        }
        return m_arrivals[index];
    }

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Nanoseconds> m_heads;
    std::vector<Arrival> m_arrivals;
};

/// One "pipeline.timing" line of the application: the event on the monotonic clock and each
/// later step after it.
struct AppTiming {
    Nanoseconds event = 0;
    std::map<std::string, Nanoseconds> steps;

    Nanoseconds at(const std::string &step) const { return event + steps.at(step); }
};

std::vector<AppTiming> appTimings(const std::string &log)
{
    static const std::regex line(R"(pipeline\.timing at=(\d+)ns([^\n]*))");
    static const std::regex step(R"(([a-z]+)=\+(-?\d+)us)");
    std::vector<AppTiming> timings;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
        AppTiming timing;
        timing.event = std::stoll((*it)[1].str());
        const std::string rest = (*it)[2].str();
        for (std::sregex_iterator s(rest.begin(), rest.end(), step); s != end; ++s) {
            timing.steps[(*s)[1].str()] = std::stoll((*s)[2].str()) * 1000;
        }
        timings.push_back(std::move(timing));
    }
    return timings;
}

/// The per-dictation durations of one row of the report.
struct Row {
    const char *label;
    int indent;
    std::vector<Nanoseconds> samples;
};

void print(const Row &row)
{
    const auto median = medianMilliseconds(row.samples);
    const std::string label = std::string(std::size_t(row.indent), ' ') + row.label;
    if (median) {
        std::printf("  %-40s %8.2f ms\n", label.c_str(), *median);
    } else {
        std::printf("  %-40s %8s\n", label.c_str(), "n/a");
    }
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

    TimedTranscriptionServer server;
    session.configure([](SettingsStore &settings) {
        settings.set(SettingKeys::openAIAPIKey(), std::string("sk-bench"));
        settings.set(SettingKeys::activationMode(), std::string("push"));
    });
    if (!session.startApp(SAYVELO_APP_BINARY,
                          {"OpenAIBaseURL=" + server.baseUrl(), "SAYVELO_LOG_LEVEL=debug"})) {
        return fail("the application did not start", session);
    }
    if (!session.startTarget(E2E_TARGET_BINARY, "earlier clipboard text")) {
        return fail("the target did not get the focus", session);
    }

    Row toRequest{"release -> request", 0, {}};
    Row toEvent{"hotkey event in, activation mode read", 2, {}};
    Row toFinishing{"on the main thread", 2, {}};
    Row toStopped{"recorder stopped", 2, {}};
    Row toTrimmed{"trimmed", 2, {}};
    Row toSending{"engine from settings and keyring", 2, {}};
    Row toHead{"request head at the server", 2, {}};
    Row toBody{"whole request at the server", 2, {}};
    Row toKeystroke{"answer -> keystroke", 0, {}};
    Row toReceived{"answer read by the engine", 2, {}};
    Row toResumed{"back on the main thread", 2, {}};
    Row toPasting{"paste under way", 2, {}};
    Row toPasteKey{"keystroke at the target", 2, {}};
    Row toText{"keystroke -> text", 0, {}};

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
        std::optional<TimedTranscriptionServer::Arrival> arrival;
        if (!landed ||
            !test::eventually([&] { return (arrival = server.arrival(std::size_t(i))).has_value(); },
                              10s) ||
            !test::eventually([&] { return session.appLogCount("pipeline.done") > done; }, 30s)) {
            return fail("the dictation did not reach the target", session);
        }
        toRequest.samples.push_back(arrival->body - releasedAt);
        toHead.samples.push_back(arrival->head - releasedAt);
        toBody.samples.push_back(arrival->body - arrival->head);
        toKeystroke.samples.push_back(pasted->pasteKeyAt - arrival->answer);
        toText.samples.push_back(pasted->changedAt - pasted->pasteKeyAt);

        const auto timings = appTimings(session.appLogText());
        if (timings.size() == std::size_t(i) + 1) {
            const AppTiming &app = timings.back();
            toEvent.samples.push_back(app.event - releasedAt);
            toFinishing.samples.push_back(app.at("finishing") - app.event);
            toStopped.samples.push_back(app.at("stopped") - app.at("finishing"));
            toTrimmed.samples.push_back(app.at("trimmed") - app.at("stopped"));
            toSending.samples.push_back(app.at("sending") - app.at("trimmed"));
            toHead.samples.back() = arrival->head - app.at("sending");
            toReceived.samples.push_back(app.at("received") - arrival->answer);
            toResumed.samples.push_back(app.at("resumed") - app.at("received"));
            toPasting.samples.push_back(app.at("pasting") - app.at("resumed"));
            toPasteKey.samples.push_back(pasted->pasteKeyAt - app.at("pasting"));
        }
    }
    const bool split = !toEvent.samples.empty();
    if (!split) {
        // Without the application's steps the head is timed from the release.
        toHead.label = "request head at the server (from release)";
    }

    std::printf("end-to-end dictation, %d runs, speech %.2f s, medians (steps of each total "
                "follow it; their medians need not add up to it):\n",
                dictations, speech.duration());
    for (const Row *row : {&toRequest, &toEvent, &toFinishing, &toStopped, &toTrimmed, &toSending,
                           &toHead, &toBody, &toKeystroke, &toReceived, &toResumed, &toPasting,
                           &toPasteKey, &toText}) {
        print(*row);
    }
    if (!split) {
        std::puts("  (the application wrote no pipeline.timing lines: its steps are not shown)");
    }
    return 0;
}
