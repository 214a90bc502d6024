// Tests of the whisper.cpp engine against a stand-in program with whisper-cli's options and files.
#include <TranscriptionKit/TranscriptionError.hpp>
#include <TranscriptionKit/WhisperCppBackend.hpp>

#include <ProcessHostKit/MockProcessRunner.hpp>
#include <ProcessHostKit/ProcessError.hpp>
#include <ProcessHostKit/SystemProcessRunner.hpp>

#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>

#include <sys/wait.h>

namespace sayvelo {
namespace {

using nlohmann::json;

PCMBuffer speech(std::size_t samples = 1600)
{
    return PCMBuffer(std::vector<float>(samples, 0.25f));
}

TranscriptionOptions options(std::optional<std::string> language, std::optional<std::string> prompt)
{
    auto result = TranscriptionOptions::defaultOptions();
    result.language = std::move(language);
    result.prompt = std::move(prompt);
    return result;
}

// Runs `call` and hands back a copy of the `Error` it throws, so a test can compare kind, reason
// or the whole value. Any other standard exception is recorded as a failure and rethrown. A call
// that returns normally leaves no `Error` to give back, so the helper records that too and ends
// the test by throwing.
template <typename Error, typename Call> Error errorOf(Call &&call)
{
    try {
        call();
    } catch (const Error &error) {
        return error;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "unexpected failure: " << other.what();
        throw;
    }
    ADD_FAILURE() << "the call did not fail";
    throw std::logic_error("no failure");
}

// Points TMPDIR at `m_temp` for the length of a test, so whatever the backend creates there can be
// listed afterwards. Scripts live in the separate `m_models`, otherwise they would show up in
// `leftovers()`. TMPDIR belongs to the whole process, which is why TearDown puts the earlier value
// back, or unsets it if there was none.
class WhisperCppBackendTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The value is copied into a string before setenv runs, since the pointer from getenv may
        // not survive a change to the environment.
        if (const char *previous = std::getenv("TMPDIR")) {
            m_previousTmpdir = previous;
        }
        ::setenv("TMPDIR", m_temp.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previousTmpdir) {
            ::setenv("TMPDIR", m_previousTmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    std::filesystem::path model(const json &script) const
    {
        return m_models.write("ggml-script.bin", script.dump());
    }

    // Uses the real process runner, so each transcription starts a child process. The 60 second
    // default only bounds a hung run; the time-out test passes its own value.
    WhisperCppBackend backend(const std::filesystem::path &model,
                              std::optional<int> threads = std::nullopt,
                              std::optional<double> timeout = 60.0) const
    {
        return WhisperCppBackend(FAKE_WHISPER_CLI_PATH, model, threads, timeout,
                                 std::make_shared<SystemProcessRunner>());
    }

    /// Every entry the backend could have left in the temporary directory.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(m_temp.path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    test::TempDir m_models;
    test::TempDir m_temp;
    std::optional<std::string> m_previousTmpdir;
};

TEST(WhisperCppBackendParse, ReadsWhisperCppJsonOutput)
{
    // Segment texts are joined with nothing between them and only the ends are trimmed: " Hello"
    // and " world." give "Hello world.", while inner runs of spaces stay. An empty list is a
    // valid, empty text. A `result` that is absent, null or without a language gives no language,
    // and unknown keys are ignored.
    const struct {
        const char *json;
        TranscriptionResult expected;
    } cases[] = {
        {R"({"result":{"language":"en"},"transcription":[{"text":" Hello"},{"text":" world."}]})",
         {"Hello world.", "en", std::nullopt}},
        {R"({"transcription":[{"text":"\n  Keep  inner   space \t"}]})",
         {"Keep  inner   space", std::nullopt, std::nullopt}},
        {R"({"result":{"language":"de"},"transcription":[]})", {"", "de", std::nullopt}},
        {R"({"result":{},"transcription":[{"text":"x","offsets":{"from":0}}]})",
         {"x", std::nullopt, std::nullopt}},
        {R"({"result":null,"transcription":[{"text":"\u00e9t\u00e9"}],"other":1})",
         {"\xC3\xA9t\xC3\xA9", std::nullopt, std::nullopt}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(WhisperCppBackend::parseWhisperCppJSON(c.json), c.expected) << c.json;
    }
}

TEST(WhisperCppBackendParse, RejectsOutputThatDoesNotFit)
{
    // `transcription` must be a list whose entries each have a string `text`. `result` may be
    // absent or null, as the accepted cases show, but a string in its place, or a language that is
    // a number, is refused.
    const char *cases[] = {
        "",
        "{",
        R"({"result":{"language":"en"}})",
        R"({"transcription":[{"offsets":{}}]})",
        R"({"transcription":[{"text":42}]})",
        R"({"transcription":{"text":"not a list"}})",
        R"({"result":"en","transcription":[]})",
        R"({"result":{"language":5},"transcription":[]})",
    };
    for (const char *text : cases) {
        const auto error = errorOf<TranscriptionError>(
            [&] { (void)WhisperCppBackend::parseWhisperCppJSON(text); });
        EXPECT_EQ(error.kind(), TranscriptionError::Kind::DecodingError) << text;
        EXPECT_FALSE(error.reason().empty()) << text;
    }
}

TEST_F(WhisperCppBackendTest, TranscribesThroughTheProgramAndCleansUp)
{
    auto engine = backend(model({{"segments", {" Hello", " there."}}}));
    EXPECT_EQ(engine.name(), "whisperCpp");
    const auto result = engine.transcribe(speech(), TranscriptionOptions::defaultOptions());
    EXPECT_EQ(result, (TranscriptionResult{"Hello there.", "en", std::nullopt}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WhisperCppBackendTest, PassesExactlyTheseArguments)
{
    // With `echoArgs` the transcription text is the program's own argument list, one per line,
    // which is how the test sees what was passed.
    const auto script = model({{"echoArgs", true}});
    // Full of shell syntax, so finding it again as one unchanged argument shows that no shell
    // expanded or split it. It must hold no newline, because the echoed text is split by line.
    const std::string prompt = "Tolvane, $(rm -rf ~); `x` 'quoted'";
    // `tail` is what follows the eight fixed arguments, in the order language, prompt, threads.
    // Empty strings count as unset: the second case expects the same arguments as the first.
    const struct {
        std::optional<int> threads;
        TranscriptionOptions options;
        std::vector<std::string> tail;
    } cases[] = {
        {std::nullopt, options(std::nullopt, std::nullopt), {}},
        {std::nullopt, options("", ""), {}},
        {4, options("de", prompt), {"-l", "de", "--prompt", prompt, "-t", "4"}},
        {2, options(std::nullopt, "words"), {"--prompt", "words", "-t", "2"}},
    };
    // The name ends in a random (version 4) UUID in upper case: the third group starts with 4 and
    // the fourth with 8, 9, A or B.
    const std::regex folderName("tolvane-whispercpp-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-"
                                "[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    for (const auto &c : cases) {
        const auto text = backend(script, c.threads).transcribe(speech(), c.options).text;
        std::vector<std::string> args;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            args.push_back(line);
        }
        // Guards the index below: the echo leaves out the program name, so `args[3]` is the path
        // after `-f`. The folder name is random, so it is taken from there, checked, and then used
        // to build the expected list.
        ASSERT_GE(args.size(), 8u) << text;
        const auto folder = std::filesystem::path(args[3]).parent_path();
        EXPECT_EQ(folder.parent_path(), m_temp.path());
        EXPECT_TRUE(std::regex_match(folder.filename().string(), folderName)) << folder;

        // `-of` takes the path without its extension; the program adds `.json`, giving the
        // `result.json` named in the backend's errors.
        std::vector<std::string> expected = {
            "-m",  script.string(), "-f",  (folder / "audio.wav").string(),
            "-np", "-oj",           "-of", (folder / "result").string()};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(args, expected);
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WhisperCppBackendTest, RecordingFolderIsPrivate)
{
    // 700 is the octal mode of the folder: full access for the owner, none for group or others,
    // since it holds the recorded speech.
    auto engine = backend(model({{"echoFolderMode", true}}));
    EXPECT_EQ(engine.transcribe(speech(), TranscriptionOptions::defaultOptions()).text, "700");
}

TEST_F(WhisperCppBackendTest, EmptyRecordingFailsBeforeAnythingIsMade)
{
    // The mock fails the test if it is ever called, and the empty temporary directory shows that
    // the check comes before the folder is created. The model path therefore need not exist.
    auto runner = std::make_shared<MockProcessRunner>([](const ProcessSpec &) {
        ADD_FAILURE() << "nothing should run";
        return ProcessResult{};
    });
    WhisperCppBackend engine(FAKE_WHISPER_CLI_PATH, "model.bin", std::nullopt, 300.0, runner);
    const auto error = errorOf<TranscriptionError>(
        [&] { (void)engine.transcribe(PCMBuffer{}, TranscriptionOptions::defaultOptions()); });
    EXPECT_EQ(error, TranscriptionError::emptyAudio());
    EXPECT_TRUE(runner->calls().empty());
    EXPECT_TRUE(leftovers().empty());
}

// A failing program is a process failure with its own message, not an HTTP status.
TEST_F(WhisperCppBackendTest, NonZeroExitIsAProcessFailureCarryingStandardError)
{
    const std::string message = "error: failed to initialize whisper context\n";
    const std::filesystem::path models[] = {
        model({{"exit", 3}, {"stderr", message}}),
        m_models.file("absent-model.bin"),
    };
    for (const auto &path : models) {
        const auto error = errorOf<ProcessError>([&] {
            (void)backend(path).transcribe(speech(), TranscriptionOptions::defaultOptions());
        });
        EXPECT_EQ(error, ProcessError::nonZeroExit(3, message));
        EXPECT_EQ(error.userMessage(), "Subprocess exited with code 3.");
    }
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WhisperCppBackendTest, MissingOrBrokenResultFileIsADecodingError)
{
    // The program succeeds here but writes no file, so the error comes from opening the result and
    // carries the system's text.
    const auto missing = errorOf<TranscriptionError>([&] {
        (void)backend(model({{"noOutput", true}}))
            .transcribe(speech(), TranscriptionOptions::defaultOptions());
    });
    EXPECT_EQ(missing,
              TranscriptionError::decodingError("missing result.json: No such file or directory"));

    // The JSON breaks off in the middle of a value. Only the kind is compared, because the reason
    // depends on the parser's wording.
    const auto broken = errorOf<TranscriptionError>([&] {
        (void)backend(model({{"raw", R"({"transcription": [{"text": )"}}))
            .transcribe(speech(), TranscriptionOptions::defaultOptions());
    });
    EXPECT_EQ(broken.kind(), TranscriptionError::Kind::DecodingError);

    // A pipe in the result's place is never waited on; a result far too large is not read.
    const auto pipe = errorOf<TranscriptionError>([&] {
        (void)backend(model({{"outputPipe", true}}))
            .transcribe(speech(), TranscriptionOptions::defaultOptions());
    });
    EXPECT_EQ(pipe, TranscriptionError::decodingError("unusable result.json: not a regular file"));
    // One byte over the limit is enough to be refused, and the message names the limit, not the
    // actual size.
    const auto huge = errorOf<TranscriptionError>([&] {
        (void)backend(model({{"outputBytes", WhisperCppBackend::kMaxResultBytes + 1}}))
            .transcribe(speech(), TranscriptionOptions::defaultOptions());
    });
    EXPECT_EQ(huge, TranscriptionError::decodingError(
                        "unusable result.json: larger than " +
                        std::to_string(WhisperCppBackend::kMaxResultBytes) + " bytes"));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(WhisperCppBackendTest, RunnerFailuresPassThroughUnchanged)
{
    WhisperCppBackend missing(m_models.file("whisper-cli"), model({}), std::nullopt, 60.0,
                              std::make_shared<SystemProcessRunner>());
    EXPECT_EQ(errorOf<ProcessError>([&] {
                  (void)missing.transcribe(speech(), TranscriptionOptions::defaultOptions());
              }),
              ProcessError::binaryNotFound(m_models.file("whisper-cli").string()));

    // The child would sleep for 30 seconds against a limit of 0.3, and the error carries the
    // configured limit, not the time measured.
    auto slow = backend(model({{"sleepMs", 30'000}}), std::nullopt, 0.3);
    EXPECT_EQ(errorOf<ProcessError>(
                  [&] { (void)slow.transcribe(speech(), TranscriptionOptions::defaultOptions()); }),
              ProcessError::timedOut(0.3));
    EXPECT_TRUE(leftovers().empty());
    errno = 0;
    // With WNOHANG, waitpid gives 0 while a child still runs and a pid for one that ended
    // unreaped. Only -1 means that no child is left, so the timed-out program was both ended and
    // reaped.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
}

TEST_F(WhisperCppBackendTest, UnusableTemporaryDirectoryIsReported)
{
    // A regular file stands where a parent folder is needed, so nothing can be created below it.
    // TearDown restores TMPDIR afterwards.
    const auto file = m_temp.write("not-a-folder", "");
    ::setenv("TMPDIR", (file / "sub").c_str(), 1);
    const auto error = errorOf<TranscriptionError>([&] {
        (void)backend(model({})).transcribe(speech(), TranscriptionOptions::defaultOptions());
    });
    EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
    EXPECT_EQ(error.reason().rfind("temp dir: ", 0), 0u) << error.reason();
}

TEST_F(WhisperCppBackendTest, ConcurrentCallsUseTheirOwnFolders)
{
    // One engine serves all six threads. The 200 ms sleep makes the runs overlap, and each
    // recording has its own length, from 1000 to 6000 samples, so a shared folder would show up as
    // a wrong count.
    auto engine = backend(model({{"echoSamples", true}, {"sleepMs", 200}}));
    std::vector<std::future<std::string>> calls;
    for (std::size_t i = 1; i <= 6; ++i) {
        // `i` is captured by value because the loop moves on while the thread runs. The engine can
        // be captured by reference: `calls` is destroyed before it, and futures from std::async
        // wait for their threads.
        calls.push_back(std::async(std::launch::async, [&engine, i] {
            return engine.transcribe(speech(i * 1000), TranscriptionOptions::defaultOptions()).text;
        }));
    }
    for (std::size_t i = 1; i <= 6; ++i) {
        EXPECT_EQ(calls[i - 1].get(), "samples=" + std::to_string(i * 1000));
    }
    EXPECT_TRUE(leftovers().empty());
}

} // namespace
} // namespace sayvelo
