// Layout and fill of a search hit.
#include "Search/SearchResultRow.hpp"

#include "Search/ElidedLabel.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

// The icon and labels do not handle mouse presses, so these pass up to the button and the whole
// area is clickable.
SearchResultRow::SearchResultRow(const QString &symbol, const QString &title,
                                 const QString &subtitle, QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // Clicking a row leaves the keyboard focus where it is, for example in the search field.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    auto *icon = new QLabel(this);
    icon->setObjectName("resultIcon");
    icon->setFixedSize(22, 22);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(SymbolIcon::pixmap(symbol, 14, SayveloColor::sayveloDeep, devicePixelRatioF()));
    // Top alignment keeps the icon beside the title when the subtitle wraps to a second line.
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ElidedLabel(title, SayveloType::bodyEmph(), SayveloColor::ink, 1, this);
    m_title->setObjectName("resultTitle");
    m_subtitle = new ElidedLabel(subtitle, SayveloType::caption(), SayveloColor::muted, 2, this);
    m_subtitle->setObjectName("resultSubtitle");
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
}

// The size comes from the layout, so the row grows with its labels. The icon alone sets a floor of
// 12 + 22 + 12 = 46 for the height.
QSize SearchResultRow::sizeHint() const { return layout()->sizeHint(); }

QSize SearchResultRow::minimumSizeHint() const { return layout()->minimumSize(); }

// `QAbstractButton` leaves painting to its subclasses. Only the fill is drawn here; the child
// labels paint themselves on top. It looks the same whether or not the button is pressed.
void SearchResultRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto fill = SayveloColor::rice.withOpacity(0.4);
    painter.fillPath(continuousRoundedRect(QRectF(rect()), 8), fill.color());
}

} // namespace sayvelo
