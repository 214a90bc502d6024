// The LLMs pane: the chat provider, model, keys, local server and dictation clean-up.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Settings/LLMsPaneModel.hpp>

#include <map>
#include <memory>
#include <string>

class QHBoxLayout;
class QLabel;

namespace sayvelo {

struct SettingsContext;
class PaneCloudFollower;
class SavedTextRow;
class SettingsTextFieldRow;
class StatusBadge;
class TesmarMenuPicker;
class TesmarToggle;

/// Shows and edits the LLMs pane's values, reloading them when built. Main thread only; owned
/// by the settings window.
class LLMsPane : public SettingsPane {
    Q_OBJECT
public:
    LLMsPane(SettingsContext &context, QWidget *parent = nullptr);

    LLMsPaneModel &model() { return m_model; }

private:
    void showValues();

    SettingsContext &m_context;
    LLMsPaneModel m_model;
    bool m_showing = false;
    QWidget *m_cloudGroup = nullptr;
    QHBoxLayout *m_cloudHeading = nullptr;
    StatusBadge *m_badge = nullptr;
    QLabel *m_usage = nullptr;
    QWidget *m_localPanel = nullptr;
    TesmarMenuPicker *m_provider = nullptr;
    SettingsTextFieldRow *m_modelRow = nullptr;
    QLabel *m_modelHint = nullptr;
    std::map<std::string, SavedTextRow *> m_credentials;
    QLabel *m_endpointWarning = nullptr;
    TesmarToggle *m_postProcessing = nullptr;
    std::unique_ptr<PaneCloudFollower> m_cloud;
};

} // namespace sayvelo
