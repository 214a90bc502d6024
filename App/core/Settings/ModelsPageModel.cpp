// The Models page's catalogue, downloads, activation and removal.
#include "Settings/ModelsPageModel.hpp"

#include <SettingsKit/SettingKeys.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>

#include <cstdio>
#include <exception>
#include <system_error>

namespace sayvelo {

// Lists the on-device models, follows their downloads, and activates or removes them. refresh()
// reads the active name and the disk state on the worker, while startDownload() gives each
// download a thread that posts its progress to the main queue and ends in finishDownload(). The
// rows, the active name and the message are changed only on the main thread, and results that
// arrive after the page has gone are dropped by its token. What is on disk, not what was
// requested, decides whether a row shows as installed.
const std::vector<ModelCard> &modelCatalogue()
{
    using Kind = ModelCard::Kind;
    static const std::vector<ModelCard> cards = {
        {"openai_whisper-tiny", "75 MB", "Fastest", Kind::Transcription},
        {"openai_whisper-base", "142 MB", "Fast", Kind::Transcription},
        {"openai_whisper-small", "466 MB", "Balanced", Kind::Transcription},
        {"openai_whisper-medium", "1.5 GB", "Accurate", Kind::Transcription},
        {"openai_whisper-large-v3", "3.0 GB", "Reference", Kind::Transcription},
        {"qwen2.5-3b-instruct", "2.0 GB", "Local chat", Kind::LLM},
        {"llama-3.2-3b-instruct", "2.0 GB", "Local chat", Kind::LLM},
    };
    return cards;
}

namespace {

// Gates downloads and removals, so chat cards and unknown ids are ignored there. finishDownload()
// also uses it to tell whether the active name is still in the catalogue.
bool isTranscriptionCard(const std::string &id)
{
    for (const auto &card : modelCatalogue()) {
        if (card.kind == ModelCard::Kind::Transcription && card.id == id) {
            return true;
        }
    }
    return false;
}

std::string trimmedNumber(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string number = text;
    // Without a decimal point the zeros are significant, so "100" must stay whole. With one,
    // "1.50" becomes "1.5" and "466.0" becomes "466".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') {
            number.pop_back();
        }
        if (number.back() == '.') {
            number.pop_back();
        }
    }
    return number;
}

// Starts from an empty row, so earlier progress and failure text are dropped. It runs on the
// worker for refresh() and remove(), but on the main thread for finishDownload().
ModelRowState diskState(const ModelDownloader &downloader, const std::string &id)
{
    ModelRowState state;
    if (downloader.isInstalled(id)) {
        state.phase = ModelRowState::Phase::Installed;
        state.sizeBytes = downloader.installedSize(id);
    }
    return state;
}

} // namespace

std::string modelProgressText(double fraction)
{
    char text[16];
    // Rounds to a whole percent, so 0.996 already reads "100%" while the row is still downloading.
    std::snprintf(text, sizeof text, "%.0f%%", fraction * 100);
    return text;
}

std::optional<std::string> modelSizeText(std::optional<std::int64_t> bytes)
{
    if (!bytes || *bytes < 1) {
        return std::nullopt;
    }
    const double value = static_cast<double>(*bytes);
    // The unit is chosen before rounding: 1,624,000,000 bytes give "1.62 GB", but 999,960,000 stay
    // below the limit and give "1000 MB".
    if (value >= 1e9) {
        return trimmedNumber(value / 1e9, 2) + " GB";
    }
    return trimmedNumber(value / 1e6, 1) + " MB";
}

ModelsPageModel::ModelsPageModel(SettingsStore &settings, SettingsWorker &worker,
                                 ModelDownloader &downloader)
    : SettingsPaneModel(settings, worker), m_downloader(downloader)
{
}

ModelsPageModel::~ModelsPageModel()
{
    // All threads are asked to stop before any is joined, so they wind down together instead of
    // one after another.
    for (auto &[id, thread] : m_downloads) {
        thread.request_stop();
    }
    // Destroying each jthread joins it, so no download thread outlives the model.
    m_downloads.clear();
}

ModelRowState ModelsPageModel::row(const std::string &id) const
{
    const auto found = m_rows.find(id);
    return found == m_rows.end() ? ModelRowState{} : found->second;
}

void ModelsPageModel::refresh()
{
    struct Snapshot {
        std::string active;
        std::map<std::string, ModelRowState> rows;
    };
    // The read captures the downloader and not the model, because it may still run after the page
    // has closed. The downloader therefore has to outlive the queued work.
    loadFromStore(
        [&downloader = m_downloader](const SettingsStore &settings) {
            Snapshot snapshot{settings.get(SettingKeys::whisperModel()), {}};
            for (const auto &card : modelCatalogue()) {
                if (card.kind == ModelCard::Kind::Transcription) {
                    snapshot.rows[card.id] = diskState(downloader, card.id);
                }
            }
            return snapshot;
        },
        [this](Snapshot snapshot) {
            m_active = std::move(snapshot.active);
            // Replaces every row, which also clears old failure texts. A row still downloading
            // shows its disk state until its next progress value arrives.
            m_rows = std::move(snapshot.rows);
            notifyChanged();
        });
}

void ModelsPageModel::startDownload(const std::string &id)
{
    if (!isTranscriptionCard(id)) {
        return;
    }
    // A fresh row clears the failure of an earlier attempt before the first progress value comes
    // in.
    m_rows[id] = ModelRowState{ModelRowState::Phase::Downloading, 0, std::nullopt, std::nullopt};
    notifyChanged();
    auto download = m_downloader.downloadProgress(id);
    MainQueue &mainQueue = m_worker.mainQueue();
    // The thread itself never dereferences the model; only the posted tasks do, after checking the
    // token on the main thread, where the model is also destroyed. The queue is captured
    // separately for that reason.
    auto follow = [this, id, alive = token(), &mainQueue,
                   download = std::move(download)](std::stop_token stop) mutable {
        // Leaving the page must not wait for a server that sends nothing: the wait for the
        // next value ends on the stop, and dropping the download then cancels its transfer.
        while (const auto progress = download->next(stop)) {
            mainQueue.post([this, id, alive, value = *progress] {
                if (alive.isAlive()) {
                    auto &row = m_rows[id];
                    // Set again with each value, since a refresh() in between may have replaced
                    // the row.
                    row.phase = ModelRowState::Phase::Downloading;
                    row.progress = value;
                    notifyChanged();
                }
            });
        }
        // The loop ends both on a stop and at the end of the download. A stopped one reports
        // nothing, so cancelling is not shown as a failure.
        if (stop.stop_requested()) {
            return;
        }
        // The failure is copied now, because the download belongs to this thread's function and
        // goes away with it.
        mainQueue.post([this, id, alive, failure = download->failure()] {
            if (alive.isAlive()) {
                finishDownload(id, failure);
            }
        });
    };
    try {
        // Assigning over an earlier thread for the same id stops and joins it, so the map holds
        // one follower per model. A finished thread stays in the map until it is replaced or the
        // page closes.
        m_downloads[id] = std::jthread(std::move(follow));
    } catch (const std::system_error &error) {
        // Dropping the download with the refused thread cancels its transfer; the row shows why
        // instead of downloading for good.
        finishDownload(id, std::string("cannot follow the download: ") + error.what());
    }
}

void ModelsPageModel::finishDownload(const std::string &id, std::optional<std::string> failure)
{
    // The disk has the last word: a model found installed counts as a success even if the download
    // reported a failure.
    auto state = diskState(m_downloader, id);
    if (state.phase != ModelRowState::Phase::Installed) {
        state.failure = failure.value_or("the model was not installed");
    }
    m_rows[id] = state;
    notifyChanged();
    // A finished download becomes the active model only while the active one names nothing
    // in the catalogue.
    if (state.phase == ModelRowState::Phase::Installed && m_active != id &&
        !isTranscriptionCard(m_active)) {
        makeActive(id);
    }
}

void ModelsPageModel::makeActive(const std::string &id)
{
    writeActive(id, "Could not make " + id + " active: ");
}

void ModelsPageModel::writeActive(std::string id, std::string failurePrefix)
{
    // m_active changes only in the reply, once the store has accepted the value. After a failed
    // write the old choice stays and the message gives the reason.
    saveReporting(SettingKeys::whisperModel(), std::move(id),
                  [this, failurePrefix = std::move(failurePrefix)](
                      std::string saved, std::optional<std::string> failure) {
                      if (failure) {
                          m_message = failurePrefix + *failure;
                      } else {
                          m_active = std::move(saved);
                          m_message.reset();
                      }
                      notifyChanged();
                  });
}

void ModelsPageModel::remove(const std::string &id)
{
    if (!isTranscriptionCard(id)) {
        return;
    }
    // The deletion runs on the worker to keep disk work off the main thread, and captures no model
    // pointer there.
    m_worker.run(
        [&downloader = m_downloader, id]() -> std::pair<ModelRowState, std::optional<std::string>> {
            std::optional<std::string> failure;
            try {
                downloader.remove(id);
            } catch (const std::exception &error) {
                failure = error.what();
            }
            // Read after the attempt whether or not it failed, so a model that could not be
            // deleted still shows as installed.
            return {diskState(downloader, id), failure};
        },
        token(),
        [this, id](std::pair<ModelRowState, std::optional<std::string>> result) {
            m_rows[id] = result.first;
            if (result.second) {
                m_message = "Could not remove " + id + ": " + *result.second;
                notifyChanged();
                // After a failed removal the active choice is left alone, as the model may still
                // be usable.
                return;
            }
            m_message.reset();
            notifyChanged();
            // The active choice never names a deleted model.
            if (m_active == id) {
                // The active name is compared when the reply arrives, so an activation completed
                // during the removal counts. The message was cleared beforehand, so a failure of
                // this write stays visible.
                writeActive("", "Could not clear the active model: ");
            }
        });
}

} // namespace sayvelo
