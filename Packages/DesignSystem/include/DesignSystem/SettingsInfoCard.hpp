// A bordered full-width card for explanations and status blocks in a settings pane.
#pragma once

#include <QWidget>

namespace sayvelo {

/// Fills the width it is given, keeps its content at the leading edge with 12 pixels around
/// it, on a faint rounded fill with a hairline border. Main thread only; owned by its Qt
/// parent.
class SettingsInfoCard : public QWidget {
    Q_OBJECT
public:
    /// Takes ownership of `content`.
    explicit SettingsInfoCard(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *m_content;
};

} // namespace sayvelo
