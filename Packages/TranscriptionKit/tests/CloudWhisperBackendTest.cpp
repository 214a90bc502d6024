// The cloud backend against a local OpenAI-compatible server that reads the multipart upload
// back, and against the in-memory client for what must never reach the network.
#include "TranscriptionKit/CloudWhisperBackend.hpp"

#include "TranscriptionKit/CurlHTTPClient.hpp"
#include "TranscriptionKit/FakeHTTPClient.hpp"
#include "TranscriptionKit/TranscriptionError.hpp"
#include "TranscriptionKit/WhisperAPIRequest.hpp"

#include <AudioKit/WAVEncoder.hpp>
#include <Core/Log.hpp>
#include <TestSupport/StalledReader.hpp>
#include <TestSupport/TestHttpServer.hpp>
#include <TestSupport/ThrownBy.hpp>
#include <TestSupport/RealClock.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;
using test::TestHttpServer;
using namespace std::string_literals;

// The EchoedKey case below spells this value out in its server reply, so the two have to change
// together; otherwise that reply's bare key field no longer holds the configured key.
constexpr const char *kKey = "sk-test-4f9a1c";

// One part of an upload. The optionals tell a header that was absent from one that was present but
// empty.
struct FormPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> contentType;
    std::string data;
};

// Reads a multipart/form-data body the way a server does; nothing when it is malformed.
std::optional<std::vector<FormPart>> parseMultipart(const std::string &body,
                                                    const std::string &boundary)
{
    // An empty boundary, which is what boundaryOf returns for a foreign content type, makes this
    // just "--". A body written with a real boundary still starts with that, but is then rejected
    // because no line break follows.
    const std::string delimiter = "--" + boundary;
    if (!body.starts_with(delimiter)) {
        return std::nullopt;
    }
    std::vector<FormPart> parts;
    // At the top of each round pos stands just past a delimiter, so the next bytes say whether
    // another part follows or the form ends.
    std::size_t pos = delimiter.size();
    for (;;) {
        // The closing delimiter has to be the very end of the body. Bytes after it fail this test
        // and then the line-break test below, so the whole body counts as malformed. A body
        // holding nothing but the closing delimiter yields an empty list, which the server's
        // handler refuses.
        if (body.compare(pos, 4, "--\r\n") == 0 && pos + 4 == body.size()) {
            return parts;
        }
        if (body.compare(pos, 2, "\r\n") != 0) {
            return std::nullopt;
        }
        const auto headersEnd = body.find("\r\n\r\n", pos + 2);
        // The line break before a delimiter belongs to the delimiter, not to the data, so it is
        // part of what is searched for. If headersEnd is npos this search also returns npos, which
        // is why both can be checked together afterwards.
        const auto next = body.find("\r\n" + delimiter, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) {
            return std::nullopt;
        }
        const std::string headers = body.substr(pos + 2, headersEnd - pos - 2);
        FormPart part;
        std::smatch match;
        // The pattern would also match inside filename="...", and the search takes the leftmost
        // match. It therefore relies on name being written before filename, as in name="file";
        // filename="audio.wav", which gives "file".
        if (std::regex_search(headers, match, std::regex("name=\"([^\"]*)\""))) {
            part.name = match[1];
        }
        if (std::regex_search(headers, match, std::regex("filename=\"([^\"]*)\""))) {
            part.filename = match[1];
        }
        if (std::regex_search(headers, match, std::regex("Content-Type: ([^\r]*)"))) {
            part.contentType = match[1];
        }
        // With headersEnd at 100 and next at 150, the data starts at 104, past the blank line, and
        // runs for 46 bytes up to the line break. Binary content passes through unchanged because
        // only offsets are used.
        part.data = body.substr(headersEnd + 4, next - headersEnd - 4);
        parts.push_back(std::move(part));
        // Skips the two bytes of the line break and the delimiter, which restores the position the
        // loop expects at its top.
        pos = next + 2 + delimiter.size();
    }
}

// Returns everything after the prefix, so a further parameter behind the boundary would be taken
// as part of it. Any other content type gives an empty string instead of an error.
std::string boundaryOf(const std::string &contentType)
{
    const std::string prefix = "multipart/form-data; boundary=";
    return contentType.starts_with(prefix) ? contentType.substr(prefix.size()) : std::string();
}

// An OpenAI-compatible transcription endpoint: it parses the upload and answers with a
// transcript, the language and the duration of the WAV it received.
class FakeTranscriptionServer {
public:
    // The server goes first: its handler reads members declared after it, which would be gone
    // while a request still in hand was answered.
    ~FakeTranscriptionServer() { m_server.stop(); }
    // The handler captures this, so a copied object would leave a handler that still writes into
    // the original.
    FakeTranscriptionServer(const FakeTranscriptionServer &) = delete;
    FakeTranscriptionServer &operator=(const FakeTranscriptionServer &) = delete;

    FakeTranscriptionServer()
    {
        m_server.setHandler([this](const RecordedRequest &request) {
            const auto parts =
                parseMultipart(request.body, boundaryOf(request.header("Content-Type")));
            // The recording has to be the first part, because the duration below is computed from
            // front(). A refused upload is answered with 400 and leaves nothing in m_forms.
            if (!parts || parts->empty() || parts->front().name != "file") {
                return answer(400, R"({"error":{"message":"malformed upload"}})");
            }
            // Parsing works on locals, so the lock is taken just for the shared list that the test
            // reads through forms().
            std::lock_guard lock(m_mutex);
            m_forms.push_back(*parts);
            // The half-second tone must come out as 0.5, so its WAV is 16,044 bytes: 44 of header
            // and two for each of 8,000 samples. (16044 - 44) / 32000 = 0.5.
            const double seconds = static_cast<double>(parts->front().data.size() - 44) / 32000.0;
            return answer(200, nlohmann::json{{"text", "Hello there."},
                                              {"language", "english"},
                                              {"duration", seconds}}
                                   .dump());
        });
    }

    // Static, so that tests scripting a plain TestHttpServer can build replies without starting
    // this server.
    static ScriptedResponse answer(int status, std::string body)
    {
        ScriptedResponse response;
        response.status = status;
        response.body = std::move(body);
        return response;
    }

    std::string baseUrl() const { return m_server.baseUrl(); }
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    // Hands out a copy made under the lock, so callers can walk the forms while the server goes on
    // taking requests.
    std::vector<std::vector<FormPart>> forms() const
    {
        std::lock_guard lock(m_mutex);
        return m_forms;
    }
    // The index counts accepted uploads, and at() throws when there is no such form. A missing
    // field gives "<absent>", which keeps it apart from a field sent empty; with duplicate names
    // the first one wins.
    std::string fieldOf(std::size_t request, const std::string &name) const
    {
        // Has to be a copy: forms() returns a temporary, and a reference into it would dangle
        // after this statement.
        const auto form = forms().at(request);
        for (const auto &part : form) {
            if (part.name == name) {
                return part.data;
            }
        }
        return "<absent>";
    }

private:
    TestHttpServer m_server;
    // Guards m_forms. It is mutable because the const accessor forms() has to lock it too.
    mutable std::mutex m_mutex;
    // One entry for each upload that parsed, in the order they were stored. Refused uploads are
    // missing here, so indices can differ from those of requests().
    std::vector<std::vector<FormPart>> m_forms;
};

// 8,000 samples are half a second at 16,000 samples a second, the rate the ten-minute recording
// further down is also sized by. The sine is scaled to stay within -0.5 and 0.5.
PCMBuffer halfSecondTone()
{
    std::vector<float> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i) * 0.07));
    }
    return PCMBuffer(std::move(samples));
}

// Each call builds a new client, so no test inherits another's connections.
std::shared_ptr<HTTPClient> curlClient()
{
    return std::make_shared<CurlHTTPClient>(test::realClock());
}

// An in-memory client whose every request is answered with the transcript "ok".
std::shared_ptr<FakeHTTPClient> answeringOk()
{
    return std::make_shared<FakeHTTPClient>([](const HTTPRequest &) {
        HTTPResponse response;
        response.status = 200;
        response.body = R"({"text":"ok"})";
        return response;
    });
}

// The same upload whether or not `prepare` opened its connection ahead.
TEST(CloudWhisperBackend, UploadsTheRecordingAsAMultipartForm)
{
    for (const bool prepared : {false, true}) {
        SCOPED_TRACE(prepared ? "prepared" : "not prepared");
        // Server and backend are new in each round; the checks for exactly one request and for
        // form 0 depend on that.
        FakeTranscriptionServer server;
        auto backend = CloudWhisperBackend::openAI(kKey, curlClient(), server.baseUrl());
        TranscriptionOptions options = TranscriptionOptions::defaultOptions();
        // Language and prompt are set so that their optional-looking fields show up in the form,
        // which makes five parts with the file, the model and the response format.
        options.language = "en";
        options.prompt = "Sayvelo, Tolvane";
        const PCMBuffer audio = halfSecondTone();

        const TranscriptionResult result =
            prepared ? backend.transcribePrepared(audio, options, backend.prepare())
                     : backend.transcribe(audio, options);

        // Text and language are the server's fixed answer, but 0.5 is worked out from the bytes it
        // received, so a truncated or padded WAV would fail here.
        EXPECT_EQ(result, (TranscriptionResult{"Hello there.", "english", 0.5}));
        // Opening a connection ahead must not count as a request of its own. The assertion also
        // stops the test before front() is called on an empty list.
        ASSERT_EQ(server.requests().size(), 1u);
        const RecordedRequest request = server.requests().front();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/v1/audio/transcriptions");
        EXPECT_EQ(request.header("Authorization"), "Bearer "s + kKey);
        // The boundary differs from request to request, so it is read back from the header,
        // checked for its form, and then used to rebuild the expected body.
        const std::string boundary = boundaryOf(request.header("Content-Type"));
        EXPECT_TRUE(std::regex_match(
            boundary,
            std::regex("tolvane-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
            << boundary;
        // Encoding the same audio again must give identical bytes for the comparisons below to
        // hold.
        const std::string wav = WAVEncoder::encode(audio);
        // Comparing inside EXPECT_TRUE keeps a failure from printing some 16,000 bytes of binary
        // audio.
        EXPECT_TRUE(request.body ==
                    WhisperAPIRequest::multipartBody(wav, options, "audio.wav", boundary).body);
        const auto form = server.forms().front();
        // Guards the form[0] accesses that follow.
        ASSERT_EQ(form.size(), 5u);
        EXPECT_EQ(form[0].filename, "audio.wav");
        EXPECT_EQ(form[0].contentType, "audio/wav");
        EXPECT_TRUE(form[0].data == wav);
        EXPECT_EQ(server.fieldOf(0, "model"), "whisper-1");
        EXPECT_EQ(server.fieldOf(0, "response_format"), "json");
        EXPECT_EQ(server.fieldOf(0, "language"), "en");
        EXPECT_EQ(server.fieldOf(0, "prompt"), "Sayvelo, Tolvane");
    }
}

// `prepare` opens a connection to the endpoint itself, and only the upload it was made for
// uses it; without a key nothing is opened, as nothing would be sent.
TEST(CloudWhisperBackend, PreparedConnectionLeadsToTheEndpointAndServesOneUpload)
{
    const auto client = answeringOk();
    // The .invalid top-level domain is reserved and does not resolve, so a request slipping past
    // the in-memory client could not reach a host.
    auto backend = CloudWhisperBackend::groq(kKey, client, "https://stt.invalid/openai");
    const std::string endpoint = "https://stt.invalid/openai/v1/audio/transcriptions";

    auto prepared = backend.prepare();
    // What gets opened is the full transcription URL, not the base URL the backend was built with.
    EXPECT_EQ(client->preconnects(), std::vector<std::string>{endpoint});
    (void)backend.transcribePrepared(halfSecondTone(), TranscriptionOptions::defaultOptions(),
                                     std::move(prepared));
    (void)backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    // The first upload used the connection prepared for the endpoint. The empty second entry shows
    // that the plain transcribe call did not pick it up again.
    EXPECT_EQ(client->connectionsUsed(), (std::vector<std::string>{endpoint, ""}));
    const auto requests = client->requests();
    ASSERT_EQ(requests.size(), 2u);
    // With or without a prepared connection, the two requests must agree in address and
    // credentials.
    EXPECT_EQ(requests[0].url, requests[1].url);
    EXPECT_EQ(requests[0].header("Authorization"), requests[1].header("Authorization"));

    auto keyless = CloudWhisperBackend::groq("", client, "https://stt.invalid/openai");
    EXPECT_EQ(keyless.prepare(), nullptr);
    // The keyless backend shares the client, so the count still stands at the one connection
    // opened by the first prepare call.
    EXPECT_EQ(client->preconnects().size(), 1u);
}

// The model is what the options ask for and sentModel is what must arrive in the form; they differ
// where a provider substitutes its own model. The base path is appended to the local server's
// address.
struct ProviderCase {
    const char *name;
    bool groq;
    const char *basePath;
    const char *model;
    const char *sentModel;
    const char *path;
};

class CloudWhisperBackendProvider : public testing::TestWithParam<ProviderCase> {};

TEST_P(CloudWhisperBackendProvider, SendsTheProvidersModelToItsEndpoint)
{
    FakeTranscriptionServer server;
    const std::string base = server.baseUrl() + GetParam().basePath;
    auto backend = GetParam().groq ? CloudWhisperBackend::groq(kKey, curlClient(), base)
                                   : CloudWhisperBackend::openAI(kKey, curlClient(), base);
    TranscriptionOptions options = TranscriptionOptions::defaultOptions();
    options.model = GetParam().model;

    (void)backend.transcribe(halfSecondTone(), options);

    // Checks that the name follows the factory used, since both providers are driven through the
    // same class.
    EXPECT_EQ(backend.name(), GetParam().groq ? "groq" : "openai");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().path, GetParam().path);
    EXPECT_EQ(server.fieldOf(0, "model"), GetParam().sentModel);
}

// Here whisper-1 stays as it is for OpenAI but becomes whisper-large-v3-turbo for Groq, while the
// other model names go out unchanged. Bases with and without a trailing slash must lead to the
// same path: "/openai" and "/openai/" both give "/openai/v1/audio/transcriptions".
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudWhisperBackendProvider,
    testing::Values(ProviderCase{"OpenAIDefault", false, "", "whisper-1", "whisper-1",
                                 "/v1/audio/transcriptions"},
                    ProviderCase{"OpenAIOtherModel", false, "/", "gpt-4o-transcribe",
                                 "gpt-4o-transcribe", "/v1/audio/transcriptions"},
                    ProviderCase{"GroqDefault", true, "/openai", "whisper-1",
                                 "whisper-large-v3-turbo", "/openai/v1/audio/transcriptions"},
                    ProviderCase{"GroqTrailingSlash", true, "/openai/", "whisper-1",
                                 "whisper-large-v3-turbo", "/openai/v1/audio/transcriptions"},
                    ProviderCase{"GroqOtherModel", true, "/openai", "distil-whisper",
                                 "distil-whisper", "/openai/v1/audio/transcriptions"}),
    [](const testing::TestParamInfo<ProviderCase> &info) { return std::string(info.param.name); });

TEST(CloudWhisperBackend, EveryRequestGetsAFreshBoundary)
{
    FakeTranscriptionServer server;
    auto backend = CloudWhisperBackend::openAI(kKey, curlClient(), server.baseUrl());

    (void)backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    (void)backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());

    // Both uploads had to parse to be counted here, so each body really was split by the boundary
    // its own header announced.
    ASSERT_EQ(server.forms().size(), 2u);
    const auto requests = server.requests();
    const std::string first = boundaryOf(requests[0].header("Content-Type"));
    const std::string second = boundaryOf(requests[1].header("Content-Type"));
    // Eight characters of "tolvane-" and 36 of a hyphenated UUID make 44.
    EXPECT_EQ(first.size(), 44u);
    EXPECT_EQ(second.size(), 44u);
    EXPECT_NE(first, second);
}

// The body is what the server sends and errorBody what the error may keep of it. For decoding
// errors errorBody is not compared, so those rows leave it empty.
struct StatusCase {
    const char *name;
    int status;
    std::string body;
    TranscriptionError::Kind kind;
    std::string errorBody;
    std::string userMessage; // empty: not checked
};

class CloudWhisperBackendStatus : public testing::TestWithParam<StatusCase> {};

TEST_P(CloudWhisperBackendStatus, BecomesTheMatchingError)
{
    TestHttpServer server;
    server.enqueue(FakeTranscriptionServer::answer(GetParam().status, GetParam().body));
    auto backend = CloudWhisperBackend::openAI(kKey, curlClient(), server.baseUrl());

    const auto error = test::thrownBy<TranscriptionError>([&] {
        (void)backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    });

    EXPECT_EQ(error.kind(), GetParam().kind);
    // Status and body are compared just for HTTP errors; the decoding cases are settled by the
    // kind alone.
    if (error.kind() == TranscriptionError::Kind::HttpError) {
        EXPECT_EQ(error.status(), GetParam().status);
        EXPECT_EQ(error.body(), GetParam().errorBody);
    }
    if (!GetParam().userMessage.empty()) {
        EXPECT_EQ(error.userMessage(), GetParam().userMessage);
    }
}

// Redaction covers the configured key wherever it stands and also a foreign token after "Bearer".
// A body that is not valid UTF-8 is dropped whole, and the message then ends after the status
// code. The 204 and 200 rows have success statuses, so they get as far as decoding and fail there
// for want of a JSON transcript.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudWhisperBackendStatus,
    testing::Values(
        StatusCase{
            "Unauthorized", 401, R"({"error":{"message":"Invalid API key"}})",
            TranscriptionError::Kind::HttpError, R"({"error":{"message":"Invalid API key"}})",
            R"(Transcription service returned HTTP 401: {"error":{"message":"Invalid API key"}})"},
        // A server that echoes the request's credentials never gets them into the error text.
        StatusCase{
            "EchoedKey", 401,
            R"({"error":"rejected Authorization: Bearer sk-test-4f9a1c","key":"sk-test-4f9a1c"})",
            TranscriptionError::Kind::HttpError,
            R"({"error":"rejected Authorization: Bearer [redacted]","key":"[redacted]"})", ""},
        StatusCase{"OtherBearerToken", 403, "upstream said: Bearer gsk_9Zt7QeLmN2xP",
                   TranscriptionError::Kind::HttpError, "upstream said: Bearer [redacted]", ""},
        StatusCase{"ServerErrorNotUTF8", 500, "\xff\xfe oops \xc3",
                   TranscriptionError::Kind::HttpError, "",
                   "Transcription service returned HTTP 500."},
        StatusCase{"NoContent", 204, "", TranscriptionError::Kind::DecodingError, "", ""},
        StatusCase{"PlainTextAnswer", 200, "Hello there.", TranscriptionError::Kind::DecodingError,
                   "", ""}),
    [](const testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST(CloudWhisperBackend, RefusedConnectionIsANetworkError)
{
    // Held in an optional so it can be shut down early, leaving an address that was just valid but
    // has no listener. The address must be read before the reset.
    std::optional<TestHttpServer> gone(std::in_place);
    const std::string base = gone->baseUrl();
    gone.reset();
    auto backend = CloudWhisperBackend::openAI(kKey, curlClient(), base);

    const auto error = test::thrownBy<TranscriptionError>([&] {
        (void)backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    });

    EXPECT_EQ(error.kind(), TranscriptionError::Kind::NetworkError);
}

// Forwards to the real client with a short time-out, so a stalled server need not be waited out
// for the backend's full minute.
class ShortTimeoutClient final : public HTTPClient {
public:
    HTTPResponse send(const HTTPRequest &request, std::stop_token stop) override
    {
        // The request arrives const, so the deadline is changed on a copy; everything else,
        // including the stop token, goes through as given.
        HTTPRequest shortened = request;
        shortened.timeout = std::chrono::milliseconds(300);
        return m_client.send(shortened, stop);
    }

private:
    CurlHTTPClient m_client{test::realClock()};
};

TEST(CloudWhisperBackend, StalledServerTimesOut)
{
    TestHttpServer server;
    ScriptedResponse stalled;
    stalled.stall = true;
    server.enqueue(stalled);
    auto backend =
        CloudWhisperBackend::openAI(kKey, std::make_shared<ShortTimeoutClient>(), server.baseUrl());

    const auto error = test::thrownBy<TranscriptionError>([&] {
        (void)backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    });

    // Compares the whole error, so the wording is pinned along with the kind.
    EXPECT_EQ(error, TranscriptionError::networkError("The request timed out."));
}

TEST(CloudWhisperBackend, CancelMidUploadIsANetworkError)
{
    // Ten minutes of audio: far more than the socket buffers hold once the peer stops reading.
    const PCMBuffer longRecording(std::vector<float>(16000 * 600, 0.25f));
    // Takes 64 KiB and then stops reading, which leaves the upload stuck partway.
    test::StalledReader reader(64 * 1024);
    auto backend = CloudWhisperBackend::openAI(kKey, curlClient(), reader.url());
    std::stop_source stop;
    // Declared after the reader and the stop source, so it is destroyed, and thereby joined,
    // before the objects it refers to. Waiting for the reader first makes sure the stop falls
    // within the upload and not before it.
    std::jthread canceller([&] {
        reader.waitUntilReadEnough();
        stop.request_stop();
    });

    const auto error = test::thrownBy<TranscriptionError>([&] {
        (void)backend.transcribe(longRecording, TranscriptionOptions::defaultOptions(),
                                 stop.get_token());
    });

    EXPECT_EQ(error, TranscriptionError::networkError("cancelled"));
}

// The recording is built from the sample count, so 0 stands for empty audio.
struct PreconditionCase {
    const char *name;
    const char *key;
    std::size_t samples;
    TranscriptionError expected;
};

class CloudWhisperBackendPrecondition : public testing::TestWithParam<PreconditionCase> {};

TEST_P(CloudWhisperBackendPrecondition, FailsBeforeSending)
{
    auto client =
        std::make_shared<FakeHTTPClient>([](const HTTPRequest &) { return HTTPResponse{}; });
    // No base URL is passed, so the backend falls back to its own; the in-memory client is what
    // keeps this test off the network.
    auto backend = CloudWhisperBackend::openAI(GetParam().key, client);

    const auto error = test::thrownBy<TranscriptionError>([&] {
        (void)backend.transcribe(PCMBuffer(std::vector<float>(GetParam().samples, 0.1f)),
                                 TranscriptionOptions::defaultOptions());
    });

    EXPECT_EQ(error, GetParam().expected);
    // The error alone would not show that it was raised before sending; the empty request list
    // does.
    EXPECT_TRUE(client->requests().empty());
}

// The first row breaks both rules at once and fixes their order: the missing key is reported
// before the empty audio. A key of one space counts as present, so that row gets as far as the
// audio check.
INSTANTIATE_TEST_SUITE_P(
    Cases, CloudWhisperBackendPrecondition,
    testing::Values(PreconditionCase{"NoKeyComesFirst", "", 0, TranscriptionError::missingAPIKey()},
                    PreconditionCase{"NoKey", "", 1600, TranscriptionError::missingAPIKey()},
                    PreconditionCase{"BlankKeyEmptyAudio", " ", 0,
                                     TranscriptionError::emptyAudio()}),
    [](const testing::TestParamInfo<PreconditionCase> &info) {
        return std::string(info.param.name);
    });

TEST(CloudWhisperBackend, SendsOnlyItsTwoHeadersWithAOneMinuteTimeout)
{
    const auto client = answeringOk();
    auto backend = CloudWhisperBackend::groq(kKey, client, "https://stt.invalid/openai");

    EXPECT_EQ(backend.transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions()).text,
              "ok");

    ASSERT_EQ(client->requests().size(), 1u);
    const HTTPRequest request = client->requests().front();
    EXPECT_EQ(request.url, "https://stt.invalid/openai/v1/audio/transcriptions");
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    // An exact count, so any header added later has to be allowed here on purpose.
    ASSERT_EQ(request.headers.size(), 2u);
    EXPECT_EQ(request.header("Authorization"), "Bearer "s + kKey);
    // A missing header becomes an empty string, which fails the match with a readable message.
    EXPECT_THAT(request.header("Content-Type").value_or(""),
                testing::StartsWith("multipart/form-data; boundary=tolvane-"));
}

TEST(CloudWhisperBackend, NeverLogsTheKey)
{
    // Set up before the servers and backends, so that whatever they log from the start is
    // captured.
    LogCapture capture;
    FakeTranscriptionServer server;
    // A second server that refuses, because the error path has its own chance to log the request
    // or its credentials.
    TestHttpServer failing;
    failing.enqueue(FakeTranscriptionServer::answer(401, R"({"error":"bad key"})"));

    (void)CloudWhisperBackend::openAI(kKey, curlClient(), server.baseUrl())
        .transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    (void)test::thrownBy<TranscriptionError>([&] {
        (void)CloudWhisperBackend::openAI(kKey, curlClient(), failing.baseUrl())
            .transcribe(halfSecondTone(), TranscriptionOptions::defaultOptions());
    });

    EXPECT_FALSE(capture.contains(kKey)) << capture.joined();
}

} // namespace
} // namespace sayvelo
