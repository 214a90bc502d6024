// The engine or chat client the settings choose, as plain values before anything is built.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace sayvelo {

/// A batch transcription engine and everything it is built with. Plain value; any thread.
struct TranscriptionEngineChoice {
    enum class Kind { CloudWhisper, WhisperCpp, OnDeviceWhisper };

    Kind kind = Kind::CloudWhisper;
    /// The engine's `name`, stored with every record it transcribes.
    std::string name;
    /// Cloud engines: the key and the base address the engine appends its path to.
    std::string apiKey;
    std::string baseURL;
    /// The cloud default model, or the on-device model variant.
    std::string model;
    /// whisper.cpp: the program and model files as written in the settings. The on-device
    /// engine gets the program too: whisper-server is looked for beside it.
    std::string binaryPath;
    std::string modelPath;
    std::optional<std::chrono::seconds> timeout;
    /// Transcriptions by the product cloud cost credits; every other engine is free of them.
    bool viaProductCloud = false;

    friend bool operator==(const TranscriptionEngineChoice &,
                           const TranscriptionEngineChoice &) = default;
};

/// A live streaming engine. Plain value; any thread.
struct StreamingEngineChoice {
    enum class Kind { Deepgram, AssemblyAI };

    Kind kind = Kind::Deepgram;
    std::string apiKey;
    /// Deepgram only: "nova-3".
    std::string model;
    std::string baseURL;

    friend bool operator==(const StreamingEngineChoice &, const StreamingEngineChoice &) = default;
};

/// A chat client. Plain value; any thread.
struct ChatClientChoice {
    enum class Kind { OpenAI, Anthropic, Gemini, Local };

    Kind kind = Kind::OpenAI;
    /// May be empty only for the local server.
    std::string apiKey;
    /// The full request address (OpenAI Responses, Anthropic Messages, chat completions), or
    /// Gemini's base address ending at the API version.
    std::string endpoint;
    /// Anthropic only: "2023-06-01".
    std::string apiVersion;

    friend bool operator==(const ChatClientChoice &, const ChatClientChoice &) = default;
};

} // namespace sayvelo
