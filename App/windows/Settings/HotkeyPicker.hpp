// The hotkey picker: a box showing the hotkey as pills, which listens for a new one when clicked.
#pragma once

#include <Settings/HotkeyPickerModel.hpp>

#include <QAbstractButton>
#include <QWidget>

#include <memory>

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace sayvelo {

class HotkeyCaptureFilter;

/// Draws the picker's resting and listening looks and the error under the box; everything it
/// decides is in its model. Hiding the picker ends listening as a click would, delivering a
/// staged key. Main thread only; owned by its Qt parent.
class HotkeyPicker : public QWidget {
    Q_OBJECT
public:
    explicit HotkeyPicker(QWidget *parent = nullptr);
    ~HotkeyPicker() override;

    HotkeyPickerModel &model() { return *m_model; }
    QAbstractButton *box() const { return m_box; }
    /// The texts of the pills shown now (empty while listening).
    QStringList pillTexts() const;
    QString detailText() const;
    QString errorText() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();

    std::unique_ptr<HotkeyCaptureFilter> m_filter;
    std::unique_ptr<HotkeyPickerModel> m_model;
    QAbstractButton *m_box = nullptr;
    QWidget *m_resting = nullptr;
    QHBoxLayout *m_pillsRow = nullptr;
    QWidget *m_listening = nullptr;
    QLabel *m_detail = nullptr;
    QLabel *m_chevron = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace sayvelo
