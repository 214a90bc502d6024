// A small capsule with a coloured dot and a short text.
#pragma once

#include "DesignSystem/ColorToken.hpp"

#include <QWidget>

namespace sayvelo {

/// A status capsule in one of four tones. It always keeps its natural width, so a narrow
/// container can neither wrap nor cut its text. Main thread only; owned by its Qt parent.
class StatusBadge : public QWidget {
    Q_OBJECT
public:
    enum class Tone { Positive, Warning, Negative, Neutral };

    StatusBadge(const QString &text, Tone tone, QWidget *parent = nullptr);

    QString text() const { return m_text; }
    Tone tone() const { return m_tone; }
    /// The colour of the dot, the text and (at 12 %) the capsule.
    static ColorToken toneColor(Tone tone);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    Tone m_tone;
};

} // namespace sayvelo
