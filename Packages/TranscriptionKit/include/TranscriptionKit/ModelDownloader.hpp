// The store of on-device whisper.cpp models: installed state, size, download and removal.
#pragma once

#include "TranscriptionKit/HTTPClient.hpp"

#include <Core/Channel.hpp>
#include <Core/Log.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

namespace sayvelo {

/// Why a download failed, in words for the user: "model not found", "access denied",
/// "network", "disk full", "checksum mismatch", "not a model file", "not a model variant",
/// "cancelled", "cannot write the model file: <the system's reason>" or "cannot start the
/// download: <the system's reason>". Plain value; any thread.
class ModelDownloadFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The progress of one download: fractions in 0...1, ending with 1.0 only when the model is
/// installed. Destroying it before the end cancels the download and waits for it to stop.
/// Confined to its consumer's thread; owned by the consumer.
class ModelDownload {
public:
    ModelDownload(std::shared_ptr<Channel<double>> progress, std::jthread worker);
    ~ModelDownload();
    ModelDownload(ModelDownload &&) = default;
    ModelDownload &operator=(ModelDownload &&) = delete;

    /// Waits for the next value; none once the download has ended (successfully or not), or
    /// at once when `stop` is requested (then destroying the object cancels the transfer
    /// without waiting for the server).
    std::optional<double> next(std::stop_token stop = {});
    /// Why the download failed, once `next` has returned none; none after a success.
    const std::optional<std::string> &failure() const { return m_failure; }

private:
    std::shared_ptr<Channel<double>> m_progress;
    std::jthread m_worker;
    std::optional<std::string> m_failure;
};

/// Manages model variants in the store <documents>/huggingface/models/<owner>/<name>/<variant>,
/// where a variant folder holds whisper.cpp's model file for the variant (such as
/// "openai_whisper-base" -> "ggml-base.bin"). Everything it knows it reads from disk on each
/// call. Any thread; keeps no mutable state. Owned by the composition root.
class ModelDownloader {
public:
    /// The hub repository of whisper.cpp's models: owner, then name (two folder levels).
    static constexpr std::string_view modelRepositoryOwner = "ggerganov";
    static constexpr std::string_view modelRepositoryName = "whisper.cpp";

    /// HF_ENDPOINT when set, else "https://huggingface.co".
    static std::string defaultHubEndpoint();
    /// The model file name of `variant`, or none for a name that is not a known variant or not
    /// a plain folder name ([A-Za-z0-9._-], not "." and no "..").
    static std::optional<std::string> modelFileName(std::string_view variant);

    /// `documentsFolder` absent looks up the user's XDG documents folder (never creating it).
    explicit ModelDownloader(std::shared_ptr<HTTPClient> http,
                             std::string hubEndpoint = defaultHubEndpoint(),
                             std::optional<std::filesystem::path> documentsFolder = std::nullopt);

    /// True when the variant's complete model file is in its folder.
    bool isInstalled(std::string_view variant) const;
    /// Starts downloading the variant's model file into its folder through a ".part" file that
    /// is renamed into place only when it is a whisper.cpp model and matches the length and
    /// SHA-256 the hub names (on its redirect to the file's host, or on the answer itself);
    /// returns at once. A failed or cancelled download (also one whose thread the kernel
    /// refuses) leaves nothing installed; its progress ends without 1.0 and
    /// `ModelDownload::failure` says why.
    std::unique_ptr<ModelDownload> downloadProgress(std::string_view variant);
    /// Deletes the variant's folder with all it holds; nothing when it is absent. Throws
    /// std::filesystem::filesystem_error for a name that is not a plain folder name, or when
    /// the deletion fails.
    void remove(std::string_view variant);
    /// Bytes of the regular, non-hidden files in the variant folder and below it; none when
    /// the folder cannot be read.
    std::optional<std::int64_t> installedSize(std::string_view variant) const;
    /// Where the variant's model file is (or would be) kept; none for an unknown or unsafe
    /// name or when there is no documents folder.
    std::optional<std::filesystem::path> modelFile(std::string_view variant) const;

private:
    std::optional<std::filesystem::path> localModelFolder(std::string_view variant) const;

    const Logger m_log;
    const std::shared_ptr<HTTPClient> m_http;
    const std::string m_hubEndpoint;
    const std::optional<std::filesystem::path> m_documentsFolder;
};

} // namespace sayvelo
