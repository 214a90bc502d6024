// The on-device engine: the user's whisper.cpp server, started once and kept warm.
#pragma once

#include "TranscriptionKit/ModelDownloader.hpp"
#include "TranscriptionKit/TranscriptionBackend.hpp"

#include <Core/Clock.hpp>
#include <Core/Log.hpp>
#include <ProcessHostKit/ProcessorShare.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

class WhisperServerEngine;

/// Transcribes on this machine with whisper.cpp's `whisper-server`: on the first use it starts
/// the server on 127.0.0.1 with the variant's model (fetching a missing one into the model
/// store), waits until it answers, and then sends each recording to it over one keep-alive
/// connection, kept open by light requests while idle.
/// The server's decoding threads wait for each other at every step, so a team larger than the
/// processors it gets beside other work stalls. Every two seconds, in the background, the
/// processors' use by the machine's scheduling groups is read; the team is what three quarters
/// of the last half minute's readings allow. When that differs enough from the running server's
/// team, a fresh server is started beside it and takes over at an idle moment: a
/// dictation never reads the load and never waits for a restart; only one with no live server
/// waits for a start.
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
        /// Decoding threads of the server; 0 chooses them from the processors' use.
        int threads = 0;
        /// Times the server's start, the light requests, the load's readings and idle moments;
        /// required. Outlives the backend.
        Clock *clock = nullptr;
        /// One reading of the processors' use over the `elapsed` time since the previous one,
        /// the servers' sessions `ownSessions` (this backend's own) in no group; none when there
        /// is nothing to compare with yet. Called on the clock's workers, never for a recording;
        /// absent reads the kernel's counts (`ProcessorUseMeter`).
        std::function<std::optional<ProcessorUse>(std::chrono::duration<double> elapsed,
                                                  const std::set<int> &ownSessions)>
            processorUse = {};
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
    /// The decoding threads a server started now would get (from the readings so far).
    int wantedThreads() const;

    /// The transcript in whisper-server's verbose JSON answer: every segment's text joined and
    /// trimmed, the detected language as its ISO 639 code, and the recording's duration.
    /// Throws `TranscriptionError`.
    static TranscriptionResult parseInferenceResponse(std::string_view body);

private:
    struct State;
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
