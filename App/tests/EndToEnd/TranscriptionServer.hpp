// An OpenAI-compatible transcription server on 127.0.0.1 for the tests that dictate with the
// real application.
#pragma once

#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <TestSupport/Multipart.hpp>
#include <TestSupport/TestHttpServer.hpp>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo::e2e {

/// An OpenAI-compatible transcription server that takes only a 16 kHz mono WAV upload with the
/// right key and answers `text`; it keeps the uploaded audio.
class TranscriptionServer {
public:
    // The server goes first: its handler reads members declared after it, which would be gone
    // while a request still in hand was answered.
    ~TranscriptionServer() { server.stop(); }
    TranscriptionServer(const TranscriptionServer &) = delete;
    TranscriptionServer &operator=(const TranscriptionServer &) = delete;

    explicit TranscriptionServer(std::string text)
    {
        server.setHandler([this, text](const test::RecordedRequest &request) {
            test::ScriptedResponse response;
            const auto fields = test::multipartFields(request.header("Content-Type"), request.body);
            std::optional<PCMBuffer> audio;
            if (fields && fields->contains("file")) {
                audio = WAVEncoder::decode(fields->at("file"));
            }
            if (request.path != "/v1/audio/transcriptions" || !audio ||
                request.header("Authorization") != "Bearer sk-e2e") {
                response.status = 400;
                response.body = R"({"error":{"message":"bad request"}})";
                return response;
            }
            std::lock_guard lock(mutex);
            uploads.push_back(*audio);
            response.body = R"({"text":")" + text + R"(","language":"english"})";
            return response;
        });
    }
    std::vector<PCMBuffer> uploaded()
    {
        std::lock_guard lock(mutex);
        return uploads;
    }

    test::TestHttpServer server;

private:
    std::mutex mutex;
    std::vector<PCMBuffer> uploads;
};

} // namespace sayvelo::e2e
