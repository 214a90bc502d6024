// The Models page: on-device transcription models to download, use and remove.
#pragma once

#include <DesignSystem/SayveloPage.hpp>
#include <Settings/ModelsPageModel.hpp>

#include <map>
#include <memory>
#include <string>

class QLabel;

namespace sayvelo {

class AppEnvironment;
class MainQueue;

/// Lists the model catalogue in a "Transcription" and a "Local LLMs" section and refreshes
/// the rows from disk when built. Main thread only; owned by its Qt parent.
class ModelsPage : public SayveloPage {
    Q_OBJECT
public:
    /// `worker` runs the settings reads and writes; the page keeps its own when none is given.
    ModelsPage(SettingsStore &settings, MainQueue &mainQueue, ModelDownloader &downloader,
               SettingsWorker *worker = nullptr, QWidget *parent = nullptr);

    ModelsPageModel &model() { return m_model; }
    /// The controls of a card, named "modelControls_<id>".
    QWidget *controls(const std::string &id) const { return m_controls.at(id); }

private:
    void showValues();
    void showRow(const ModelCard &card);

    std::unique_ptr<SettingsWorker> m_ownWorker;
    ModelsPageModel m_model;
    QLabel *m_message = nullptr;
    std::map<std::string, QWidget *> m_controls;
    std::map<std::string, QLabel *> m_details;
    std::map<std::string, QLabel *> m_chips;
};

/// The page over the application's services.
QWidget *makeModelsPage(AppEnvironment &env, QWidget *parent);

} // namespace sayvelo
