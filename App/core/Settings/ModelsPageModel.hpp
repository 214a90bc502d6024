// The Models page: the on-device model catalogue, downloads, the active model and removal.
#pragma once

#include "Settings/SettingsPaneModel.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sayvelo {

class ModelDownloader;

/// One model the page lists. A transcription card's id is the downloader's variant name and
/// the value "transcription.whisperModel" holds when it is active.
struct ModelCard {
    enum class Kind { Transcription, LLM };
    std::string id;
    std::string size;
    std::string quality;
    Kind kind;
};

/// The cards in display order.
const std::vector<ModelCard> &modelCatalogue();

/// What a transcription row shows.
struct ModelRowState {
    enum class Phase { Idle, Downloading, Installed };
    Phase phase = Phase::Idle;
    double progress = 0;
    std::optional<std::int64_t> sizeBytes;
    /// Why the last download failed, in the downloader's words.
    std::optional<std::string> failure;
    friend bool operator==(const ModelRowState &, const ModelRowState &) = default;
};

/// "43%" for 0.426.
std::string modelProgressText(double fraction);
/// A decimal size in megabytes or gigabytes ("145 MB", "1.6 GB"); none for an unknown or empty
/// size, when the row shows the catalogue's size instead.
std::optional<std::string> modelSizeText(std::optional<std::int64_t> bytes);

/// The Models page's state. Reads the active model and what is on disk on `refresh()`; each
/// download runs on a thread of its own and reports its progress on the main thread. A failed
/// activation or removal is reported through `message()` and never shown as done. Main thread
/// only; owned by the page. Leaving the page cancels the downloads still running.
class ModelsPageModel final : public SettingsPaneModel {
public:
    ModelsPageModel(SettingsStore &settings, SettingsWorker &worker, ModelDownloader &downloader);
    ~ModelsPageModel();

    const std::string &activeModel() const { return m_active; }
    /// The row of a transcription card; idle until known.
    ModelRowState row(const std::string &id) const;
    /// The failure of the last activation or removal; cleared by the next one that succeeds.
    const std::optional<std::string> &message() const { return m_message; }

    void refresh();
    void startDownload(const std::string &id);
    void makeActive(const std::string &id);
    void remove(const std::string &id);

private:
    void finishDownload(const std::string &id, std::optional<std::string> failure);
    void writeActive(std::string id, std::string failurePrefix);

    ModelDownloader &m_downloader;
    std::string m_active = "openai_whisper-base";
    std::map<std::string, ModelRowState> m_rows;
    std::optional<std::string> m_message;
    std::map<std::string, std::jthread> m_downloads;
};

} // namespace sayvelo
