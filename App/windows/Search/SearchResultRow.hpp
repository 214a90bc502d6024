// One hit of the search sheet: an icon, a title and a subtitle on a soft rounded fill.
#pragma once

#include <QAbstractButton>

namespace sayvelo {

class ElidedLabel;

/// A flat button over the whole row: the symbol in the deep brand colour, the title on one
/// line and the subtitle on at most two. Clicking anywhere on it emits `clicked()`.
/// Main thread only; owned by its Qt parent.
class SearchResultRow : public QAbstractButton {
    Q_OBJECT
public:
    SearchResultRow(const QString &symbol, const QString &title, const QString &subtitle,
                    QWidget *parent = nullptr);

    ElidedLabel *titleLabel() const { return m_title; }
    ElidedLabel *subtitleLabel() const { return m_subtitle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ElidedLabel *m_title;
    ElidedLabel *m_subtitle;
};

} // namespace sayvelo
