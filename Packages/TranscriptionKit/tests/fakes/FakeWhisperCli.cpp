// A stand-in for whisper.cpp's whisper-cli: the same options, the same JSON output file. The
// "model" file is a JSON script saying how this run behaves.
#include <AudioKit/WAVEncoder.hpp>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

// Gives the whole file as bytes. `ok` reflects the input stream, so a file that can't be opened
// gives false and an empty string, while an empty file that opens still gives true.
std::string readFile(const std::string &path, bool &ok)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    ok = static_cast<bool>(in);
    return bytes.str();
}

// Returns the exit status for a bad command line, so main can write `return usage(...)`.
int usage(const std::string &problem)
{
    std::fprintf(stderr, "error: %s\n", problem.c_str());
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Options that take a value, as whisper-cli parses them; anything unknown is an error there.
    std::map<std::string, std::string> values;
    bool printNothingElse = false, writeJson = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const auto &arg = args[i];
        if (arg == "-np") {
            printNothingElse = true;
        } else if (arg == "-oj") {
            writeJson = true;
        } else if (arg == "-m" || arg == "-f" || arg == "-of" || arg == "-l" || arg == "--prompt" ||
                   arg == "-t") {
            if (i + 1 >= args.size()) {
                return usage("missing value of " + arg);
            }
            // Stepping `i` here keeps the value from being read as an option, even if it starts
            // with a dash. A repeated option keeps its last value.
            values[arg] = args[++i];
        } else {
            return usage("unknown argument: " + arg);
        }
    }
    if (!values.count("-m") || !values.count("-f")) {
        return usage("a model and an input file are needed");
    }

    bool ok = false;
    const std::string scriptText = readFile(values["-m"], ok);
    // With exceptions off, malformed or empty text yields a discarded value, which the next check
    // treats like an unreadable model.
    const auto script = nlohmann::json::parse(scriptText, nullptr, false);
    if (!ok || script.is_discarded()) {
        std::fprintf(stderr, "error: failed to initialize whisper context\n");
        return 3;
    }
    // The delay comes before the `exit` check, so a script with both waits first and then fails.
    if (script.contains("sleepMs")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(script["sleepMs"].get<int>()));
    }
    // Ends the run before the audio is read, so the input file need not be valid. An `exit` of 0
    // also stops here, leaving no output file.
    if (script.contains("exit")) {
        std::fprintf(stderr, "%s", script.value("stderr", "").c_str());
        return script["exit"].get<int>();
    }

    const auto audio = sayvelo::WAVEncoder::decode(readFile(values["-f"], ok));
    if (!ok || !audio) {
        // whisper-cli reports an unreadable input, skips it and still exits 0.
        std::fprintf(stderr, "error: failed to read audio file '%s'\n", values["-f"].c_str());
        return 0;
    }
    if (!printNothingElse) {
        std::printf("whisper_init_from_file: loading model\n");
    }
    // These runs succeed without writing a file, so exit status 0 does not prove that there is
    // output.
    if (!writeJson || !values.count("-of") || script.value("noOutput", false)) {
        return 0;
    }
    // The suffix is appended, not swapped: `-of /tmp/a.b` gives `/tmp/a.b.json`.
    const std::string output = values["-of"] + ".json";
    // Puts a named pipe where a regular file is expected. Nothing here opens it for writing, so a
    // plain blocking open by a reader would wait.
    if (script.value("outputPipe", false)) {
        return ::mkfifo(output.c_str(), 0600) == 0 ? 0 : 1;
    }
    if (script.contains("outputBytes")) {
        // Sparse: as long as the script says, without writing it.
        std::ofstream(output, std::ios::binary) << "{";
        // The temporary stream above is already closed, so the brace is on disk before the resize.
        // A size of 1000 leaves `{` followed by 999 zero bytes.
        std::filesystem::resize_file(output, script["outputBytes"].get<std::uintmax_t>());
        return 0;
    }

    std::string raw;
    // Written verbatim, so a script can produce output that isn't valid JSON.
    if (script.contains("raw")) {
        raw = script["raw"].get<std::string>();
    } else {
        std::vector<std::string> texts;
        // The first echo flag that is set wins, and `segments` is used only when none is.
        if (script.value("echoArgs", false)) {
            for (const auto &arg : args) {
                texts.push_back(arg + "\n");
            }
        } else if (script.value("echoFolderMode", false)) {
            // Zero-initialised, so a failed stat reports mode "0". A folder with mode 0700 reports
            // "700".
            struct stat info {};
            ::stat(std::filesystem::path(values["-f"]).parent_path().c_str(), &info);
            char mode[8];
            std::snprintf(mode, sizeof mode, "%o", info.st_mode & 07777);
            texts.push_back(mode);
        } else if (script.value("echoSamples", false)) {
            texts.push_back(" samples=" + std::to_string(audio->sampleCount()));
        } else {
            texts = script.value("segments", std::vector<std::string>{});
        }
        // Starts as an array so that no texts gives `[]` rather than null.
        auto transcription = nlohmann::json::array();
        int offset = 0;
        for (const auto &text : texts) {
            transcription.push_back({
                {"timestamps", {{"from", "00:00:00,000"}, {"to", "00:00:01,000"}}},
                {"offsets", {{"from", offset}, {"to", offset + 1000}}},
                {"text", text},
            });
            // Segments follow one another: 0 to 1000, then 1000 to 2000. The `timestamps` strings
            // stay the same for each.
            offset += 1000;
        }
        const std::string language = values.count("-l") ? values["-l"] : "en";
        raw =
            nlohmann::json{
                {"systeminfo", "AVX = 1 | AVX2 = 1"},
                {"model", {{"type", "base"}, {"multilingual", true}}},
                {"params", {{"model", values["-m"]}, {"language", language}, {"translate", false}}},
                {"result", {{"language", language}}},
                {"transcription", transcription},
            }
                .dump(4);
    }
    std::ofstream out(output, std::ios::binary);
    out << raw;
    return out ? 0 : 1;
}
