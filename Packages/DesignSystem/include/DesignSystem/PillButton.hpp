// The application's push button: a capsule with a label.
#pragma once

#include "DesignSystem/ColorToken.hpp"
#include "DesignSystem/Shadow.hpp"

#include <QAbstractButton>

namespace sayvelo {

class Transition;

/// A capsule button in one of four styles and three sizes. While the pointer is over it, it
/// grows to 1.02 (not when disabled), the primary fill deepens over 0.15 s and the shadow
/// switches at once. Only the capsule takes clicks, not the corners of its bounding box.
/// A disabled pill (`setEnabled(false)`) ignores clicks and keys and is drawn at half opacity,
/// yet still follows the pointer in fill and shadow. The title is shown verbatim. The widget
/// keeps room around the capsule for its shadow and growth: `capsuleRect()` is the capsule.
/// Main thread only; owned by its Qt parent.
class PillButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Style { Primary, Secondary, Destructive, Ghost };
    enum class Size { Small, Medium, Large };

    PillButton(const QString &title, Style style = Style::Primary, Size size = Size::Medium,
               QWidget *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &title);
    /// A symbol (see SymbolIcon) drawn before the title in the text colour; empty for none.
    void setSymbol(const QString &symbol);
    /// Named apart from QWidget's `style()` and `size()`, which they would otherwise hide.
    Style pillStyle() const { return m_style; }
    Size pillSize() const { return m_size; }

    /// The label font of a size: semibold, 11 px for small, 13 px otherwise.
    static QFont labelFont(Size size);
    /// The capsule's minimum height for a size (28, 36, 44) and its padding on each side
    /// (14, 18, 22).
    static int minimumHeight(Size size);
    static int horizontalPadding(Size size);

    /// The room kept around the capsule, inside the widget.
    static QMargins shadowMargins();
    /// The capsule at rest (before the hover growth).
    QRectF capsuleRect() const;
    bool isHovered() const { return m_hovered; }
    /// The fill, text, border and shadow as drawn now.
    QColor fillColor() const;
    QColor textColor() const;
    QColor borderColor() const;
    double borderWidth() const;
    ShadowStyle currentShadow() const;
    /// The growth factor as drawn now (1.0 at rest, 1.02 once fully hovered).
    double scale() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    QSizeF capsuleSize() const;

    QString m_title;
    QString m_symbol;
    Style m_style;
    Size m_size;
    bool m_hovered = false;
    Transition *m_hover = nullptr;
};

} // namespace sayvelo
