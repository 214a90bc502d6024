// The small capsule under the home greeting that shows today's date.
#pragma once

#include <QWidget>

namespace sayvelo {

/// A calendar symbol and the date text in the muted colour on a translucent capsule with a
/// hairline outline. Main thread only; owned by its Qt parent.
class DateChip : public QWidget {
    Q_OBJECT
public:
    explicit DateChip(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
};

} // namespace sayvelo
