// The sidebar's Cloud/Local mode row.
#pragma once

#include "Main/SidebarControl.hpp"

namespace sayvelo {

/// The mode's symbol and, expanded, its name ("Cloud" or "Local") with the plan chip at the
/// trailing end; collapsed, the symbol alone. The chip text is shown verbatim. Main thread
/// only; owned by its Qt parent.
class ModeRow : public SidebarControl {
    Q_OBJECT
public:
    explicit ModeRow(QWidget *parent = nullptr);

    void setMode(bool cloudMode, const QString &chip);
    QString modeText() const;
    QString chipText() const { return m_chip; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_cloudMode = true;
    QString m_chip;
};

} // namespace sayvelo
