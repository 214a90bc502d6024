// A stand-in for whisper.cpp's whisper-server: the same options, /health and /inference. The
// "model" file is a JSON script saying how it behaves; what happens is appended to
// "<model>.log" so tests can see starts, connections and requests.
#include <AudioKit/WAVEncoder.hpp>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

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
    note("start pid=" + std::to_string(::getpid()) + " language=" + values["-l"] +
         " host=" + values["--host"]);

    const auto started = std::chrono::steady_clock::now();
    const auto loading = std::chrono::milliseconds(script.value("loadMs", 0));

    httplib::Server server;
    server.set_keep_alive_timeout(script.value("idleTimeoutSeconds", 5));
    if (script.contains("keepAliveMaxCount")) {
        server.set_keep_alive_max_count(script["keepAliveMaxCount"].get<std::size_t>());
    }
    server.Get("/health", [&](const httplib::Request &request, httplib::Response &response) {
        note("health port=" + std::to_string(request.remote_port));
        if (std::chrono::steady_clock::now() - started < loading) {
            response.status = 503;
            response.set_content(R"({"status":"loading model"})", "application/json");
            return;
        }
        response.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/inference", [&](const httplib::Request &request, httplib::Response &response) {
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
        note("inference port=" + std::to_string(request.remote_port) + " format=" + format +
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
            // Weighing every language costs one more encoder pass; only then is the code sent.
            const bool probabilities =
                !request.has_file("no_language_probabilities") ||
                request.get_file_value("no_language_probabilities").content != "true";
            if (probabilities) {
                answer["detected_language"] = language;
                answer["detected_language_probability"] = 0.97;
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
