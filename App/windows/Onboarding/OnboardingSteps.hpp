// The pages of the first-run wizard.
#pragma once

#include "Onboarding/OnboardingServices.hpp"

#include <Onboarding/DictationTryOut.hpp>
#include <Onboarding/SpeechStepModel.hpp>
#include <Onboarding/TestDriveSession.hpp>
#include <Settings/HotkeysPaneModel.hpp>

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QVBoxLayout;

namespace sayvelo {

class ElidedLabel;
class HotkeyPicker;
class PillButton;
class TesmarField;
class TesmarSegmentedPicker;
class Waveform;

/// The artwork, the greeting and what the application does.
class WelcomeStep : public QWidget {
    Q_OBJECT
public:
    explicit WelcomeStep(QWidget *parent = nullptr);
    /// The welcome picture, or the warning symbol when the picture cannot be read.
    static QPixmap logo(const QString &resource, int size);
};

/// The three permissions, redrawn whenever the permission states may have changed.
class PermissionsStep : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsStep(PermissionsCoordinator &permissions, QWidget *parent = nullptr);
    ~PermissionsStep() override;
    /// The buttons shown now, one per card not granted.
    QList<PillButton *> buttons() const;

private:
    void showCards();

    PermissionsCoordinator &m_permissions;
    QVBoxLayout *m_cards = nullptr;
};

/// Cloud (provider and key) or Local (model name), each change stored at once.
class SpeechStep : public QWidget {
    Q_OBJECT
public:
    SpeechStep(const OnboardingServices &services, std::function<void()> advance,
               QWidget *parent = nullptr);
    SpeechStepModel &model() { return m_model; }
    TesmarField *keyField() const { return m_key; }
    QAbstractButton *setUpLaterButton() const { return m_later; }

private:
    void showValues();

    SpeechStepModel m_model;
    bool m_showing = false;
    QLabel *m_subtitle = nullptr;
    TesmarSegmentedPicker *m_mode = nullptr;
    QWidget *m_cloud = nullptr;
    QWidget *m_local = nullptr;
    TesmarSegmentedPicker *m_provider = nullptr;
    TesmarField *m_key = nullptr;
    QAbstractButton *m_later = nullptr;
    TesmarField *m_model_ = nullptr;
};

/// The hotkey, the activation mode and a field to try dictating into without pasting.
class HotkeyStep : public QWidget {
    Q_OBJECT
public:
    HotkeyStep(const OnboardingServices &services, QWidget *parent = nullptr);
    ~HotkeyStep() override;
    HotkeyPicker *picker() const { return m_picker; }
    /// What the picker and the mode control apply and store.
    HotkeysPaneModel &hotkeyModel() { return m_model; }
    QPlainTextEdit *tryItField() const { return m_field; }
    QString diagnosticsText() const;
    /// The failed dictation's message in the try-it card, empty while there is none.
    QString errorText() const;

private:
    void showValues();
    void showDictation();

    DictationCoordinator &m_dictation;
    HotkeysPaneModel m_model;
    DictationTryOut m_tryOut;
    bool m_showing = false;
    HotkeyPicker *m_picker = nullptr;
    QLabel *m_fnNote = nullptr;
    TesmarSegmentedPicker *m_mode = nullptr;
    QLabel *m_modeCaption = nullptr;
    QLabel *m_instruction = nullptr;
    ElidedLabel *m_error = nullptr;
    QLabel *m_indicatorDot = nullptr;
    QLabel *m_indicatorText = nullptr;
    Waveform *m_waveform = nullptr;
    QPlainTextEdit *m_field = nullptr;
    QWidget *m_diagnostics = nullptr;
    QVBoxLayout *m_diagnosticRows = nullptr;
    std::optional<MicDiagnostics> m_shownDiagnostics;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// A real dictation with the stored hotkey, its live status and the last transcript.
class TestDriveStep : public QWidget {
    Q_OBJECT
public:
    TestDriveStep(const OnboardingServices &services, QWidget *parent = nullptr);
    ~TestDriveStep() override;
    QString statusText() const;
    QString transcriptText() const;

private:
    void showValues();

    DictationCoordinator &m_dictation;
    TestDriveSession m_session;
    QLabel *m_subtitle = nullptr;
    QLabel *m_dot = nullptr;
    ElidedLabel *m_status = nullptr;
    QLabel *m_hint = nullptr;
    Waveform *m_waveform = nullptr;
    QLabel *m_check = nullptr;
    QLabel *m_transcript = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace sayvelo
