// Layout of the history row.
#include "Search/HistoryRow.hpp"

#include "Search/ElidedLabel.hpp"

#include <Search/SearchRowText.hpp>

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>

#include <QVBoxLayout>

namespace sayvelo {

// The detail line is worked out here as well as on painting, so the first layout measures real
// text. The clock is kept by reference and must outlive the row.
HistoryRow::HistoryRow(TranscriptionRecord record, const AppClock &clock, QWidget *parent,
                       LocaleSettings locale)
    : QWidget(parent), m_record(std::move(record)), m_clock(clock), m_locale(std::move(locale))
{
    setObjectName("historyRow");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 2, 0, 2);
    stack->setSpacing(2);
    m_text = new ElidedLabel(QString::fromStdString(m_record.text), SayveloType::body(),
                             SayveloColor::ink, 2, this);
    m_text->setObjectName("historyText");
    m_detail = new ElidedLabel(
        QString::fromStdString(SearchRowText::historyDetail(m_record, m_clock.now(), m_locale)),
        SayveloType::caption(), SayveloColor::muted, 1, this);
    m_detail->setObjectName("historyDetail");
    stack->addWidget(m_text);
    stack->addWidget(m_detail);
}

// Setting a changed text from inside a paint schedules another update. This ends as soon as the
// formatted time is the same as before, because `setText()` then returns without asking for a
// repaint.
void HistoryRow::paintEvent(QPaintEvent *event)
{
    // The relative time follows the clock each time the row is drawn; no timer redraws it.
    m_detail->setText(
        QString::fromStdString(SearchRowText::historyDetail(m_record, m_clock.now(), m_locale)));
    QWidget::paintEvent(event);
}

} // namespace sayvelo
