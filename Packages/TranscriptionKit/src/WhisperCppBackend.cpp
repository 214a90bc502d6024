// whisper.cpp's command-line program as a batch engine.
#include "TranscriptionKit/WhisperCppBackend.hpp"

#include "TranscriptionKit/TranscriptionError.hpp"

#include <AudioKit/AudioError.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <Core/Assert.hpp>
#include <Core/LeftFile.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Uuid.hpp>
#include <ProcessHostKit/ProcessError.hpp>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sayvelo {
namespace {

// Transcribes one recording by running whisper.cpp's program once on files in a private scratch
// folder. The audio is written there as WAV, the program is run to completion, and the JSON it
// leaves beside the WAV is read and parsed. The order matters: the folder object must outlive both
// the run and the read, since its destructor deletes everything. File trouble before the run
// surfaces as networkError, a failed exit as ProcessError, and an unusable result as
// decodingError.
std::string describe(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// The folder and all in it go when the call ends, whatever the outcome.
class ScratchFolder {
public:
    explicit ScratchFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    // The error_code overload keeps a failed removal from throwing, which during the unwinding of
    // another exception would end the process.
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the folder as soon as it died, while the original still used it.
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    const std::filesystem::path &path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The recording is the user's speech: the folder is ours alone (0700), never one that someone
// else prepared under the same name.
std::filesystem::path makeScratchFolder()
{
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    if (error) {
        throw TranscriptionError::networkError("temp dir: " + error.message());
    }
    std::filesystem::create_directories(base, error);
    if (error) {
        throw TranscriptionError::networkError("temp dir: " + error.message());
    }
    auto folder = base / ("tolvane-whispercpp-" + Uuid::random().uppercaseString());
    // mkdir fails with EEXIST when the name is taken, where create_directories would quietly
    // accept the existing folder.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        throw TranscriptionError::networkError("temp dir: " + describe(errno));
    }
    return folder;
}

void writeNewFile(const std::filesystem::path &path, std::string_view bytes)
{
    // O_EXCL refuses a file or link already at this name, and O_CLOEXEC keeps the descriptor from
    // leaking into child programs.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw TranscriptionError::networkError("wav write: " + describe(errno));
    }
    // write may accept only part of the data. Of 100000 bytes, a call that takes 65536 leaves
    // 34464 for the next round.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            // Saved before close, which may overwrite errno and hide the real cause.
            const int error = errno;
            ::close(fd);
            throw TranscriptionError::networkError("wav write: " + describe(error));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only here, so a WAV counts as written only once
    // close succeeds.
    if (::close(fd) != 0) {
        throw TranscriptionError::networkError("wav write: " + describe(errno));
    }
}

// The program writes the file, but what it left under the name is read only as a regular
// file of bounded size: never a pipe, which would hold the call waiting for a writer.
std::string readResultFile(const std::filesystem::path &path)
{
    auto file = readLeftFile(path, WhisperCppBackend::kMaxResultBytes, FileLinks::Refuse);
    switch (file.kind) {
    case LeftFile::Kind::Absent:
        throw TranscriptionError::decodingError("missing result.json: " + describe(ENOENT));
    case LeftFile::Kind::Unusable:
        throw TranscriptionError::decodingError("unusable result.json: " + file.reason);
    case LeftFile::Kind::Read:
        break;
    }
    return std::move(file.text);
}

bool isPresent(const std::optional<std::string> &value)
{
    return value && !value->empty();
}

} // namespace

WhisperCppBackend::WhisperCppBackend(std::filesystem::path binaryURL,
                                     std::filesystem::path modelURL, std::optional<int> threads,
                                     std::optional<double> timeout,
                                     std::shared_ptr<ProcessRunner> runner)
    : m_binaryURL(std::move(binaryURL)), m_modelURL(std::move(modelURL)), m_threads(threads),
      m_timeout(timeout), m_runner(std::move(runner))
{
    SAYVELO_ASSERT(m_runner && "a whisper.cpp backend needs a runner");
}

std::string WhisperCppBackend::name() const
{
    return "whisperCpp";
}

TranscriptionResult WhisperCppBackend::transcribe(const PCMBuffer &audio,
                                                  const TranscriptionOptions &options,
                                                  std::stop_token)
{
    // Refused before any folder is made or program started.
    if (audio.sampleCount() < 1) {
        throw TranscriptionError::emptyAudio();
    }
    const ScratchFolder folder(makeScratchFolder());
    const auto wavPath = folder.path() / "audio.wav";
    // Given without an extension, because whisper.cpp appends ".json" to the -of name itself.
    const auto outputBase = folder.path() / "result";

    std::string wav;
    try {
        wav = WAVEncoder::encode(audio);
    } catch (const AudioError &error) {
        throw TranscriptionError::networkError("wav write: " + error.userMessage());
    }
    writeNewFile(wavPath, wav);

    std::vector<std::string> args = {
        "-m", m_modelURL.string(), "-f", wavPath.string(), "-np", "-oj", "-of", outputBase.string(),
    };
    // Without a language or prompt the flag is left out entirely, so the program's own default
    // applies.
    if (isPresent(options.language)) {
        args.insert(args.end(), {"-l", *options.language});
    }
    if (isPresent(options.prompt)) {
        args.insert(args.end(), {"--prompt", *options.prompt});
    }
    if (m_threads) {
        args.insert(args.end(), {"-t", std::to_string(*m_threads)});
    }

    const ProcessResult result = m_runner->run(ProcessSpec{
        m_binaryURL, std::move(args), std::nullopt, std::nullopt, m_timeout, std::nullopt});
    if (!result.isSuccess()) {
        // The program's own failure (a bad model, unreadable audio), not an HTTP exchange.
        throw ProcessError::nonZeroExit(result.exitCode, result.stderrString());
    }
    // The += operator joins without a separator, giving "result.json"; the / operator would give
    // "result/.json".
    auto json = outputBase;
    json += ".json";
    return parseWhisperCppJSON(readResultFile(json));
}

// Joins the segments' text as it stands and trims only the whole, so " Hello" and " world." become
// "Hello world." with the inner space kept. An empty array gives empty text. A missing key or
// wrong type makes at() or get() throw, which the catch turns into decodingError.
TranscriptionResult WhisperCppBackend::parseWhisperCppJSON(std::string_view data)
{
    try {
        const auto json = nlohmann::json::parse(data);
        const auto &segments = json.at("transcription");
        if (!segments.is_array()) {
            throw TranscriptionError::decodingError("\"transcription\" is not an array");
        }
        std::string text;
        for (const auto &segment : segments) {
            text += segment.at("text").get<std::string>();
        }
        TranscriptionResult result{unicode::trimmed(text), std::nullopt, std::nullopt};
        // The language is optional: an absent or null block, or an absent or null entry in it,
        // leaves it unset. Any other wrong type is an error.
        if (const auto block = json.find("result"); block != json.end() && !block->is_null()) {
            if (!block->is_object()) {
                throw TranscriptionError::decodingError("\"result\" is not an object");
            }
            const auto language = block->find("language");
            if (language != block->end() && !language->is_null()) {
                result.language = language->get<std::string>();
            }
        }
        return result;
    } catch (const nlohmann::json::exception &error) {
        throw TranscriptionError::decodingError(error.what());
    }
}

} // namespace sayvelo
