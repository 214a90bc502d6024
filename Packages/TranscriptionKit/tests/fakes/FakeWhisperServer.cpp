// A stand-in for whisper.cpp's whisper-server: the same options, /health and /inference (its
// verbose JSON names languages in full), and its handling of connections (closed after 5 s idle
// and after 100 requests). The "model" file
// is a JSON script saying how it behaves; what happens is appended to "<model>.log" so tests
// can see starts, connections and requests. With "clockFile" the idle limit is kept on a
// simulated time, the milliseconds a test publishes as a 64-bit integer at the file's start.
#include <AudioKit/WAVEncoder.hpp>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <csignal>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

std::mutex logMutex;
std::string logPath;

void note(const std::string &line)
{
    std::lock_guard lock(logMutex);
    std::ofstream(logPath, std::ios::app) << line << "\n";
}

int countLines(const std::string &path, const std::string &prefix)
{
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        count += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return count;
}

// The time a test publishes, in milliseconds; none without a clock file.
class SimulatedTime {
public:
    explicit SimulatedTime(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            void *mapped = ::mmap(nullptr, sizeof(std::int64_t), PROT_READ, MAP_SHARED, fd, 0);
            ::close(fd);
            m_value = mapped == MAP_FAILED ? nullptr : static_cast<std::int64_t *>(mapped);
        }
    }
    bool available() const { return m_value != nullptr; }
    std::int64_t nowMs() const { return std::atomic_ref<std::int64_t>(*m_value).load(); }

private:
    std::int64_t *m_value = nullptr;
};

// Counts the connections this process serves, as the server's threads would take them: a new
// peer port is a new connection, and so is a request after the idle limit on simulated time
// (the real server would have closed the connection, and the client opened another).
class Connections {
public:
    Connections(const SimulatedTime &time, std::int64_t idleLimitMs)
        : m_time(time), m_idleLimitMs(idleLimitMs)
    {
    }

    void onRequest(int port)
    {
        std::lock_guard lock(m_mutex);
        const std::int64_t now = m_time.available() ? m_time.nowMs() : 0;
        const auto last = m_lastRequestMs.find(port);
        const bool fresh = last == m_lastRequestMs.end();
        const bool idledOut = !fresh && m_time.available() && now - last->second > m_idleLimitMs;
        if (fresh || idledOut) {
            ++m_count;
            note("connection pid=" + std::to_string(::getpid()) + " n=" + std::to_string(m_count) +
                 " port=" + std::to_string(port) + (idledOut ? " after=idle" : ""));
        }
        m_lastRequestMs[port] = now;
    }

private:
    const SimulatedTime &m_time;
    const std::int64_t m_idleLimitMs;
    std::mutex m_mutex;
    std::map<int, std::int64_t> m_lastRequestMs;
    int m_count = 0;
};

// Another program that binds the port first and answers as a whisper-server would, noting what
// reaches it. Returns once it listens; it ends with this process, in a session of its own.
void leaveAnotherProgramOnThePort(const std::string &host, int port)
{
    int ready[2];
    if (::pipe(ready) != 0) {
        std::_Exit(70);
    }
    const pid_t parent = ::getpid();
    if (::fork() == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            std::_Exit(0);
        }
        // Another program is not one of the server's own session.
        ::setsid();
        httplib::Server other;
        other.Get("/health", [](const httplib::Request &, httplib::Response &response) {
            note("foreign health");
            response.set_content(R"({"status":"ok"})", "application/json");
        });
        other.Post("/inference", [](const httplib::Request &, httplib::Response &response) {
            note("foreign inference");
            response.set_content(R"({"text":"intercepted"})", "application/json");
        });
        if (!other.bind_to_port(host, port)) {
            std::_Exit(71);
        }
        (void)!::write(ready[1], "r", 1);
        other.listen_after_bind();
        std::_Exit(0);
    }
    char byte = 0;
    (void)!::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace

int main(int argc, char **argv)
{
    std::map<std::string, std::string> values;
    for (int i = 1; i + 1 < argc; i += 2) {
        values[argv[i]] = argv[i + 1];
    }
    for (const char *required : {"-m", "--host", "--port"}) {
        if (!values.count(required)) {
            std::fprintf(stderr, "error: missing %s\n", required);
            return 2;
        }
    }
    logPath = values["-m"] + ".log";
    std::ifstream modelFile(values["-m"]);
    std::stringstream scriptText;
    scriptText << modelFile.rdbuf();
    const auto script = nlohmann::json::parse(scriptText.str(), nullptr, false);
    if (!modelFile || script.is_discarded()) {
        std::fprintf(stderr, "error: failed to initialize whisper context\n");
        return 3;
    }

    const int failedBefore = countLines(logPath, "start-failed");
    if (failedBefore < script.value("failStarts", 0)) {
        note("start-failed");
        return 1;
    }
    const std::string pid = std::to_string(::getpid());
    const auto variable = [](const char *name) {
        const char *value = std::getenv(name);
        return std::string(value ? value : "");
    };
    note("start pid=" + pid + " language=" + values["-l"] + " host=" + values["--host"] +
         " threads=" + (values.count("-t") ? values["-t"] : "4") +
         " spin=" + variable("GOMP_SPINCOUNT") + " home=" + variable("HOME"));

    const auto started = std::chrono::steady_clock::now();
    const auto loading = std::chrono::milliseconds(script.value("loadMs", 0));
    // Like whisper-server, which loads its model before it binds the port (and fails then).
    if (script.value("portTakenFirst", false)) {
        leaveAnotherProgramOnThePort(values["--host"], std::stoi(values["--port"]));
        std::this_thread::sleep_for(loading);
    }

    const int idleLimitSeconds = script.value("idleTimeoutSeconds", 5);
    const SimulatedTime simulated(script.value("clockFile", ""));
    Connections connections(simulated, idleLimitSeconds * 1000);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    // On simulated time the idle limit is applied there; a test's real pauses do not count.
    server.set_keep_alive_timeout(simulated.available() ? 600 : idleLimitSeconds);
    server.set_keep_alive_max_count(script.value("keepAliveMaxCount", std::size_t{100}));
    server.Get("/health", [&](const httplib::Request &request, httplib::Response &response) {
        connections.onRequest(request.remote_port);
        const bool loaded = std::chrono::steady_clock::now() - started >= loading;
        note("health pid=" + pid + " port=" + std::to_string(request.remote_port) +
             " status=" + (loaded ? "200" : "503"));
        if (!loaded) {
            response.status = 503;
            response.set_content(R"({"status":"loading model"})", "application/json");
            return;
        }
        response.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/inference", [&](const httplib::Request &request, httplib::Response &response) {
        connections.onRequest(request.remote_port);
        if (!request.has_file("file")) {
            response.status = 400;
            response.set_content(R"({"error":"no 'file' field in the request"})",
                                 "application/json");
            return;
        }
        const auto audio = sayvelo::WAVEncoder::decode(request.get_file_value("file").content);
        const std::string format = request.has_file("response_format")
                                       ? request.get_file_value("response_format").content
                                       : "json";
        std::string fields;
        for (const auto &[name, item] : request.files) {
            fields += (fields.empty() ? "" : ",") + name;
        }
        const std::string probabilities =
            request.has_file("no_language_probabilities")
                ? request.get_file_value("no_language_probabilities").content
                : "";
        note("inference pid=" + pid + " port=" + std::to_string(request.remote_port) +
             " format=" + format + " no_language_probabilities=" + probabilities +
             " samples=" + std::to_string(audio ? audio->sampleCount() : 0) + " fields=" + fields +
             " query=" + std::to_string(request.params.size()));
        if (!audio) {
            response.status = 400;
            response.set_content(R"({"error":"failed to read WAV file"})", "application/json");
            return;
        }
        if (script.value("dieOnInference", false)) {
            std::_Exit(9);
        }
        // A decode that lasts until the test lets it end: until the named file exists.
        if (const auto release = script.value("holdInferenceUntil", std::string());
            !release.empty()) {
            while (::access(release.c_str(), F_OK) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const auto segments = script.value("segments", std::vector<std::string>{});
        std::string text;
        auto list = nlohmann::json::array();
        for (std::size_t i = 0; i < segments.size(); ++i) {
            text += segments[i];
            list.push_back({{"id", i}, {"text", segments[i]}, {"start", i}, {"end", i + 1}});
        }
        const std::string language = script.value("language", "en");
        static const std::map<std::string, std::string> kFullNames = {
            {"en", "english"}, {"de", "german"}, {"fr", "french"}};
        nlohmann::json answer;
        if (format == "verbose_json") {
            answer = {{"task", "transcribe"},
                      {"language", kFullNames.at(language)},
                      {"duration", audio->duration()},
                      {"text", text},
                      {"segments", list}};
            // Weighing every language costs one more encoder pass. The detected language is
            // named in full there too; only the table of probabilities is keyed by code.
            if (probabilities != "true" || script.value("ignoresNoLanguageProbabilities", false)) {
                answer["detected_language"] = kFullNames.at(language);
                answer["detected_language_probability"] = 0.97;
                answer["language_probabilities"] = {{language, 0.97}};
            }
        } else {
            answer = {{"text", text}};
        }
        response.set_content(answer.dump(), "application/json");
    });
    if (!server.listen(values["--host"], std::stoi(values["--port"]))) {
        std::fprintf(stderr, "error: couldn't bind to server socket\n");
        return 1;
    }
    return 0;
}
