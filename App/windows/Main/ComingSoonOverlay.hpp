// The placeholder over screens that exist but are not offered yet.
#pragma once

#include <QWidget>

namespace sayvelo {

/// A paper-coloured scrim over the whole area, at 82 % so the screen beneath stays faintly
/// visible, and centred on it a card: an hourglass, the title, a short rule and the subtitle,
/// wrapped within 320 pixels and never cut off. The scrim and card take every click. Texts are
/// shown verbatim. Main thread only; owned by its Qt parent.
class ComingSoonOverlay : public QWidget {
    Q_OBJECT
public:
    ComingSoonOverlay(const QString &title, const QString &subtitle, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    /// The card's rectangle (without its shadow) inside the overlay.
    QRect cardRect() const;
    /// The subtitle's lines as wrapped for the card.
    QStringList subtitleLines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QSize cardSize() const;
    int subtitleWidth() const;

    QString m_title;
    QString m_subtitle;
};

/// Shows `screen` disabled (no clicks, no keyboard focus, its controls in their disabled look)
/// beneath a `ComingSoonOverlay` with the two texts. Owns both. Main thread only; owned by its
/// Qt parent.
class ComingSoonFrame : public QWidget {
    Q_OBJECT
public:
    /// Takes ownership of `screen`.
    ComingSoonFrame(QWidget *screen, const QString &title, const QString &subtitle,
                    QWidget *parent = nullptr);

    QWidget *screen() const { return m_screen; }
    ComingSoonOverlay *overlay() const { return m_overlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_screen;
    ComingSoonOverlay *m_overlay;
};

} // namespace sayvelo
