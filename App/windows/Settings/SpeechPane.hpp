// The Speech pane: the transcription source, providers, keys and local engine.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <DesignSystem/TesmarField.hpp>
#include <Settings/SpeechPaneModel.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <initializer_list>
#include <optional>

class QLabel;

namespace sayvelo {

class AppEnvironment;
struct SettingsContext;
class SettingsTextFieldRow;
class TesmarSegmentedPicker;
class TesmarToggle;

/// Follows the product cloud's usage and the session for a pane: calls `changed` after each
/// change of either, and asks once for usage when someone is signed in and none is known yet.
/// Without an environment it reports nobody signed in and no usage. Main thread only; owned by
/// the pane.
class PaneCloudFollower {
public:
    PaneCloudFollower(AppEnvironment *environment, std::function<void()> changed);
    ~PaneCloudFollower();
    PaneCloudFollower(const PaneCloudFollower &) = delete;
    PaneCloudFollower &operator=(const PaneCloudFollower &) = delete;

    bool isSignedIn() const;
    std::optional<CloudUsage> usage() const;

private:
    AppEnvironment *m_environment;
    std::uint64_t m_cloudObserver = 0;
    std::uint64_t m_authObserver = 0;
};

/// Stacks `rows` in a margin-less column, `spacing` pixels apart.
QWidget *settingsColumn(std::initializer_list<QWidget *> rows, int spacing = 8);

/// A text row saved on demand, with the reason of a failed save under it. The "Save" pill
/// stays while the shown text differs from what was stored. Main thread only; owned by its Qt
/// parent.
class SavedTextRow : public QWidget {
    Q_OBJECT
public:
    SavedTextRow(const QString &title, std::optional<QString> caption, const QString &placeholder,
                 TesmarField::Kind kind, std::function<void(std::string)> onEdit,
                 std::function<void()> onSave, QWidget *parent = nullptr);

    /// Shows `value` without reporting it as an edit.
    void show(const SavedText &value);
    SettingsTextFieldRow *row() const { return m_row; }
    QLabel *errorLabel() const { return m_error; }

private:
    SettingsTextFieldRow *m_row;
    QLabel *m_error;
    bool m_showing = false;
};

/// Shows and edits the Speech pane's values, reloading them when built. Main thread only;
/// owned by the settings window.
class SpeechPane : public SettingsPane {
    Q_OBJECT
public:
    SpeechPane(SettingsContext &context, QWidget *parent = nullptr);

    SpeechPaneModel &model() { return m_model; }

private:
    void showValues();

    SettingsContext &m_context;
    SpeechPaneModel m_model;
    bool m_showing = false;
    QWidget *m_cloudGroup = nullptr;
    QLabel *m_usage = nullptr;
    QWidget *m_localPanel = nullptr;
    QWidget *m_cloudProviderGroup = nullptr;
    QWidget *m_streamingGroup = nullptr;
    QWidget *m_localEngineGroup = nullptr;
    TesmarSegmentedPicker *m_source = nullptr;
    QLabel *m_sourceCaption = nullptr;
    TesmarSegmentedPicker *m_service = nullptr;
    SavedTextRow *m_openAIKey = nullptr;
    SavedTextRow *m_groqKey = nullptr;
    TesmarToggle *m_streaming = nullptr;
    QWidget *m_streamingProviderRow = nullptr;
    TesmarSegmentedPicker *m_streamingProvider = nullptr;
    SavedTextRow *m_deepgramKey = nullptr;
    SavedTextRow *m_assemblyAIKey = nullptr;
    TesmarSegmentedPicker *m_engine = nullptr;
    SettingsTextFieldRow *m_whisperModel = nullptr;
    SettingsTextFieldRow *m_whisperCppBinary = nullptr;
    SettingsTextFieldRow *m_whisperCppModel = nullptr;
    std::unique_ptr<PaneCloudFollower> m_cloud;
};

} // namespace sayvelo
