// The on-device engine: the user's whisper.cpp server, started once and kept warm.
#pragma once

#include "TranscriptionKit/ModelDownloader.hpp"
#include "TranscriptionKit/TranscriptionBackend.hpp"

#include <Core/Clock.hpp>
#include <Core/Log.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace sayvelo {

class WhisperServerEngine;

/// Transcribes on this machine with whisper.cpp's `whisper-server`: on the first use it starts
/// the server on 127.0.0.1 with the variant's model (fetching a missing one into the model
/// store) on as many threads as the processors it gets beside the work running now (at least 4;
/// the server leads a session of its own, and where the kernel shares the processors between
/// sessions each busy program counts once, however many threads it runs), waits
/// until it answers, and then sends each recording to it over one keep-alive connection, kept
/// open by light requests while idle. When the load has since changed so much that a server
/// started now would get twice or half the threads, a fresh one takes over: on a rising load
/// before the recording that noticed (a team larger than its share stalls), on a falling
/// one started in the background.
/// The server gives each connection that decodes a thread team of its own, never released, and
/// closes a connection after a fixed number of requests; before a server would serve more
/// connections than its teams have cores, a fresh one is started in the background and takes
/// over at an idle moment. A server found dead is replaced before the next recording uses it.
/// Servers are stopped and reaped with this object. Any thread; serialises internally (one
/// start at a time, one request at a time on the connection). Owned by the dictation pipeline.
class WhisperKitBackend final : public TranscriptionBackend {
public:
    struct ServerSettings {
        /// The whisper-cli set in the settings; when it has an absolute path, a `whisper-server`
        /// beside it is preferred to one on PATH.
        std::optional<std::filesystem::path> whisperCliPath;
        /// How long the server may take to load its model and answer.
        std::chrono::milliseconds startTimeout = std::chrono::minutes(2);
        /// How long the connection may stay idle before a light request keeps it open; below
        /// the server's own limit (it closes a connection idle for 5 s).
        std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(3);
        /// Decoding threads of the server; 0 gives it the processors it gets beside the work
        /// running now (at least 4), chosen at each start.
        int threads = 0;
        /// Times the server's start, the light requests and idle moments; required. Outlives
        /// the backend.
        Clock *clock = nullptr;
        /// How many of the usable cores other work takes at this moment; absent works out the
        /// server's share from the threads the kernel runs.
        std::function<int()> runningElsewhere = {};
    };

    /// `modelFolder`, when present, holds the variant's model file; absent uses `models`'s store.
    WhisperKitBackend(std::string modelName, std::optional<std::filesystem::path> modelFolder,
                      std::shared_ptr<ModelDownloader> models, ServerSettings settings);
    ~WhisperKitBackend() override;
    WhisperKitBackend(const WhisperKitBackend &) = delete;
    WhisperKitBackend &operator=(const WhisperKitBackend &) = delete;

    /// "whisperKit".
    std::string name() const override;

    /// Ignores `options` (the server detects the language). `stop` abandons a start this call
    /// makes or waits for, the model's fetch included; a decode cannot be interrupted. Throws
    /// `TranscriptionError`: `emptyAudio` without starting anything;
    /// `networkError` "whisper.cpp initialization failed: ..." when the server cannot be started
    /// (it is tried again on the next call), "whisper.cpp: ..." when a request fails;
    /// `decodingError` when the answer holds no result.
    TranscriptionResult transcribe(const PCMBuffer &audio, const TranscriptionOptions &options,
                                   std::stop_token stop = {}) override;

    /// True while a started server is held.
    bool isLoaded() const;
    /// Starts the server now, as the first transcription would. Throws as `transcribe` does.
    void prepare();
    /// True while a server is being started (the first, or a replacement in the background).
    bool isStartingServer() const;

    /// The transcript in whisper-server's verbose JSON answer: every segment's text joined and
    /// trimmed, the detected language as its ISO 639 code, and the recording's duration.
    /// Throws `TranscriptionError`.
    static TranscriptionResult parseInferenceResponse(std::string_view body);

private:
    struct State;
    int chooseThreads() const;
    std::unique_ptr<WhisperServerEngine> startServer(int threads, std::stop_token stop);
    std::filesystem::path locateModel(std::stop_token stop);

    const Logger m_log;
    const std::string m_modelName;
    const std::optional<std::filesystem::path> m_modelFolder;
    const std::shared_ptr<ModelDownloader> m_models;
    const ServerSettings m_settings;
    // Shared with the clock's keep-alive tasks, which hold it only while they run.
    std::shared_ptr<State> m_state;
};

} // namespace sayvelo
