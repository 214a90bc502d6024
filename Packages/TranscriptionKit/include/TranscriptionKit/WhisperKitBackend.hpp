// The on-device engine: the user's whisper.cpp server, started once and kept warm.
#pragma once

#include "TranscriptionKit/ModelDownloader.hpp"
#include "TranscriptionKit/TranscriptionBackend.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

class WhisperServerEngine;

/// Transcribes on this machine with whisper.cpp's `whisper-server`: on the first use it starts
/// the server on 127.0.0.1 with the variant's model (fetching a missing one into the model
/// store), waits until it answers, and then sends each recording to it over one keep-alive
/// connection. The server lives as long as this object and is stopped and reaped with it.
/// Any thread; serialises internally (one start at a time, one request at a time on the
/// connection). Owned by the dictation pipeline.
class WhisperKitBackend final : public TranscriptionBackend {
public:
    struct ServerSettings {
        /// The configured whisper-cli; a `whisper-server` beside it is preferred to one on PATH.
        std::optional<std::filesystem::path> whisperCliPath;
        /// How long the server may take to load its model and answer.
        std::chrono::milliseconds startTimeout = std::chrono::minutes(2);
        /// How often a light request keeps the connection from being closed as idle (the server
        /// closes it after 5 s).
        std::chrono::milliseconds keepAliveInterval = std::chrono::seconds(3);
    };

    /// `modelFolder`, when present, holds the variant's model file; absent uses `models`'s store.
    WhisperKitBackend(std::string modelName, std::optional<std::filesystem::path> modelFolder,
                      std::shared_ptr<ModelDownloader> models, ServerSettings settings);
    WhisperKitBackend(std::string modelName, std::optional<std::filesystem::path> modelFolder,
                      std::shared_ptr<ModelDownloader> models);
    ~WhisperKitBackend() override;
    WhisperKitBackend(const WhisperKitBackend &) = delete;
    WhisperKitBackend &operator=(const WhisperKitBackend &) = delete;

    /// "whisperKit".
    std::string name() const override;

    /// Ignores `options` (the server detects the language) and `stop` (a decode cannot be
    /// interrupted). Throws `TranscriptionError`: `emptyAudio` without starting anything;
    /// `networkError` "whisper.cpp initialization failed: ..." when the server cannot be started
    /// (it is tried again on the next call), "whisper.cpp: ..." when a request fails;
    /// `decodingError` when the answer holds no result.
    TranscriptionResult transcribe(const PCMBuffer &audio, const TranscriptionOptions &options,
                                   std::stop_token stop = {}) override;

    /// True while a started server is held.
    bool isLoaded() const;
    /// Starts the server now, as the first transcription would. Throws as `transcribe` does.
    void prepare();

    /// The transcript in whisper-server's verbose JSON answer: every segment's text joined and
    /// trimmed, and the detected language. Throws `TranscriptionError`.
    static TranscriptionResult parseInferenceResponse(std::string_view body);

private:
    std::shared_ptr<WhisperServerEngine> ensureLoaded();
    std::filesystem::path locateModel();
    void dropEngine(const std::shared_ptr<WhisperServerEngine> &engine);

    const Logger m_log;
    const std::string m_modelName;
    const std::optional<std::filesystem::path> m_modelFolder;
    const std::shared_ptr<ModelDownloader> m_models;
    const ServerSettings m_settings;

    // Held across a start, so concurrent first calls share one server.
    std::mutex m_loadMutex;
    mutable std::mutex m_mutex;
    // Shared with calls in flight, which keep it alive until their request ends.
    std::shared_ptr<WhisperServerEngine> m_loaded SAYVELO_GUARDED_BY(m_mutex);
};

} // namespace sayvelo
