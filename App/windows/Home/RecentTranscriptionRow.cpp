// Layout and input of a recent dictation row.
#include "Home/RecentTranscriptionRow.hpp"

#include "Search/ElidedLabel.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <DesignSystem/FontDesign.hpp>

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace sayvelo {
namespace {

// Shows one dictation and turns a left click or the context menu's entry into the same copy
// request. The row does not touch the clipboard: its owner does the copying and then calls back to
// switch the symbol and the "Copied" mark. Of the record only the id is kept; the text goes
// straight into its label.
QString text(std::string_view english) { return QString::fromStdString(shellText(english)); }

} // namespace

RecentTranscriptionRow::RecentTranscriptionRow(const TranscriptionRecord &record,
                                               const QString &timestamp, QWidget *parent)
    : QWidget(parent), m_recordID(record.id)
{
    setObjectName("recentRow");
    setCursor(Qt::PointingHandCursor);
    setToolTip(text("Click to copy this transcription"));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new SayveloCard(12, this);
    outer->addWidget(card);

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_icon = new QLabel(content);
    // Wider than the 16-point symbols and fixed, so the text column does not shift when one symbol
    // replaces the other.
    m_icon->setFixedWidth(20);
    m_icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *body = new ElidedLabel(QString::fromStdString(record.text), systemFont(13),
                                 SayveloColor::ink, 3, content);
    body->setObjectName("recentText");
    auto *time = new ElidedLabel(timestamp, systemFont(11), SayveloColor::muted, 1, content);
    time->setObjectName("recentTime");
    texts->addWidget(body);
    texts->addWidget(time);
    row->addLayout(texts, 1);

    m_copied = new QLabel(text("Copied"), content);
    m_copied->setObjectName("recentCopied");
    m_copied->setTextFormat(Qt::PlainText);
    m_copied->setFont(systemFont(11));
    QPalette palette = m_copied->palette();
    palette.setColor(QPalette::WindowText, SayveloColor::statusOnline.color());
    m_copied->setPalette(palette);
    row->addWidget(m_copied, 0, Qt::AlignTop);
    card->setContent(content);

    m_copyAction = new QAction(SymbolIcon::icon("doc.on.doc"), text("Copy text"), this);
    m_copyAction->setObjectName("copyTextAction");
    connect(m_copyAction, &QAction::triggered, this, &RecentTranscriptionRow::copyRequested);
    // Gives the symbol label its first picture and hides the mark, so it must come after both
    // labels have been made.
    setCopied(false);
}

void RecentTranscriptionRow::setCopied(bool copied)
{
    m_icon->setPixmap(copied ? SymbolIcon::pixmap("checkmark.circle.fill", 16,
                                                  SayveloColor::statusOnline, devicePixelRatioF())
                             : SymbolIcon::pixmap("waveform", 16, SayveloColor::sayveloDeep,
                                                  devicePixelRatioF()));
    // Keeps its room while hidden, so the text does not reflow when the mark comes and goes.
    QSizePolicy policy = m_copied->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_copied->setSizePolicy(policy);
    m_copied->setVisible(copied);
}

// Asks whether the mark itself was hidden, not whether it is visible on screen, so the answer also
// holds while the row or its window is not shown.
bool RecentTranscriptionRow::isCopiedShown() const { return !m_copied->isHidden(); }

void RecentTranscriptionRow::mouseReleaseEvent(QMouseEvent *event)
{
    // The button must be released inside the row, so pressing, dragging off and letting go cancels
    // the copy: in a row 300 wide, a release at x = 320 does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT copyRequested();
    }
    QWidget::mouseReleaseEvent(event);
}

void RecentTranscriptionRow::contextMenuEvent(QContextMenuEvent *event)
{
    // The menu may live on the stack because exec() blocks until it closes. The action belongs to
    // the row, so it outlasts each menu and can be added to the next one.
    QMenu menu(this);
    menu.addAction(m_copyAction);
    menu.exec(event->globalPos());
}

} // namespace sayvelo
