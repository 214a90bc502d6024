// A full-width clickable row of a popover: symbol, label, optional trailing text.
#pragma once

#include <DesignSystem/ColorToken.hpp>

#include <QAbstractButton>

namespace sayvelo {

/// Draws the symbol in a fixed-width column, the label and the trailing text, all in the given
/// colour; pressed or hovered rows get a faint rounded highlight. Takes clicks anywhere in its
/// rectangle. Main thread only; owned by its Qt parent.
class PopoverRowButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        ColorToken color;
        double symbolSize;
        int symbolColumn;
        QFont font;
        QMargins padding;
        int spacing;
        double highlightRadius;
    };

    PopoverRowButton(const QString &symbol, const QString &label, Look look,
                     QWidget *parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    Look m_look;
    bool m_hovered = false;
};

} // namespace sayvelo
