// Layout of the Home screen over its model.
#include "Home/HomeDashboardView.hpp"

#include "Home/DateChip.hpp"
#include "Home/RecentTranscriptionRow.hpp"
#include "Search/ElidedLabel.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloPage.hpp>
#include <DesignSystem/SectionHeader.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {
namespace {

// Draws the Home screen from a model it owns and rebuilds all of its blocks whenever the model
// reports a change. Dictation state changes are passed to the model, not handled here. A click on
// a row goes to the model, which has callbacks for writing the clipboard and for reporting a
// changed copied mark; the mark finds its row by record id. Row pointers last only until the next
// rebuild, so they must not be kept across one.
QString fromStd(const std::string &text) { return QString::fromStdString(text); }

ElidedLabel *label(const std::string &text, const QFont &font, const ColorToken &color,
                   QWidget *parent, int maxLines = 1)
{
    return new ElidedLabel(fromStd(text), font, color, maxLines, parent);
}

QLabel *symbol(const char *name, int size, const ColorToken &color, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    // The scale comes from the parent, which is the widget the symbol is going to sit in.
    icon->setPixmap(SymbolIcon::pixmap(name, size, color, parent->devicePixelRatioF()));
    return icon;
}

QWidget *statBlock(const HomeModel::Figure &figure, QWidget *parent)
{
    auto *block = new QWidget(parent);
    block->setObjectName("statBlock");
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(2);
    QFont caption = systemFont(11);
    caption.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    // Upper-casing goes through QString because it handles letters beyond ASCII, then back to
    // std::string, which the label helper takes.
    stack->addWidget(
        label(QString::fromStdString(figure.label).toUpper().toStdString(), caption,
              SayveloColor::muted, block));
    auto *value = label(figure.value, systemFont(20, QFont::DemiBold, FontDesign::Serif),
                        SayveloColor::ink, block);
    value->setObjectName("statValue");
    stack->addWidget(value);
    stack->addWidget(label(figure.unit, systemFont(11), SayveloColor::muted, block));
    return block;
}

} // namespace

HomeDashboardView::HomeDashboardView(std::shared_ptr<HomeData> data, ThreadPool &pool,
                                     MainQueue &mainQueue, Clock &clock,
                                     DictationControl *dictation, QWidget *parent,
                                     LocaleSettings locale)
    : QWidget(parent),
      m_model(std::make_unique<HomeModel>(std::move(data), pool, mainQueue, clock,
                                          std::move(locale))),
      m_dictation(dictation)
{
    setObjectName("homeDashboard");
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new SayveloPage(900, 24, this);
    // The page's canvas is drawn as see-through, which loses the paper colour behind it in the
    // main window; an opaque paper canvas keeps it.
    auto *canvas = page->widget();
    canvas->setAttribute(Qt::WA_TranslucentBackground, false);
    canvas->setAttribute(Qt::WA_NoSystemBackground, false);
    canvas->setAutoFillBackground(true);
    QPalette paper = canvas->palette();
    paper.setColor(QPalette::Window, SayveloColor::paper.color());
    canvas->setPalette(paper);
    layout->addWidget(page);
    // Everything that a rebuild replaces lives in this one widget, so the page and its canvas stay
    // in place while the blocks change.
    m_blocks = new QWidget;
    m_blocksLayout = new QVBoxLayout(m_blocks);
    m_blocksLayout->setContentsMargins(0, 0, 0, 0);
    m_blocksLayout->setSpacing(24);
    page->addWidget(m_blocks);

    // The callbacks are set before the first reload below, so that no change goes unreported. They
    // capture this view, which owns the model that holds them.
    m_model->onChanged = [this] { rebuild(); };
    m_model->copyText = [](const std::string &text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    m_model->onCopiedChanged = [this](const std::string &id) {
        // The id may have no row, for instance when a rebuild has dropped that record, and then
        // there is nothing to mark.
        const auto found = m_rows.find(id);
        if (found != m_rows.end()) {
            // The callback carries only the id, so the model is asked for the present state; this
            // one path both sets and clears the mark.
            found->second->setCopied(m_model->isCopied(id));
        }
    };
    if (m_dictation) {
        // The observer captures this view, so its id is kept for the destructor to remove it.
        m_observer = m_dictation->addStateObserver(
            [this] { m_model->dictationStateChanged(m_dictation->state()); });
    }
    // Lays out what the model holds before loading, so the greeting and the cards are there while
    // the data is still to come.
    rebuild();
    m_model->reload();
}

HomeDashboardView::~HomeDashboardView()
{
    // Without this the control, which outlives the view, would go on calling into a destroyed one.
    // The body runs before the members go, so the model still exists until the observer is
    // removed.
    if (m_dictation) {
        m_dictation->removeStateObserver(m_observer);
    }
}

std::vector<RecentTranscriptionRow *> HomeDashboardView::rows() const
{
    // The search goes down through all levels, which it must, since rows sit inside the recent
    // block and not directly in this widget.
    const auto found = m_blocks->findChildren<RecentTranscriptionRow *>();
    return {found.begin(), found.end()};
}

void HomeDashboardView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The greeting and the date follow the clock whenever the page is shown again; the first
    // showing already has what the constructor built.
    if (m_wasShown) {
        // Only the layout is redone: figures, events and rows come from what the model already
        // holds, with no reload.
        rebuild();
    }
    m_wasShown = true;
}

void HomeDashboardView::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), SayveloColor::paper.color());
}

void HomeDashboardView::rebuild()
{
    // Emptied before the widgets are deleted, so the map never holds pointers to destroyed rows.
    m_rows.clear();
    // The layout gives up its first item until it returns null. Deleting an item does not delete
    // its widget, so both are deleted, the widget first because it is reached through the item.
    while (auto *item = m_blocksLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    std::vector<QWidget *> blocks{greetingHeader(), heroCard()};
    // An empty list leaves the whole block out, heading included: three blocks without events,
    // four with them.
    if (!m_model->upcoming().empty()) {
        blocks.push_back(upcomingBlock());
    }
    blocks.push_back(recentBlock());
    for (auto *block : blocks) {
        m_blocksLayout->addWidget(block);
        // At once, not on the next pass of the event loop, so a reload never flashes empty.
        block->show();
    }
}

QWidget *HomeDashboardView::greetingHeader()
{
    auto *header = new QWidget(m_blocks);
    auto *stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *greeting = label(m_model->greeting(), systemFont(28, QFont::Normal, FontDesign::Serif),
                           SayveloColor::ink, header);
    greeting->setObjectName("homeGreeting");
    stack->addWidget(greeting);
    auto *chip = new DateChip(fromStd(m_model->dateText()), header);
    chip->setObjectName("homeDate");
    // The chip has a fixed size; the alignment keeps it under the greeting's left edge instead of
    // centred in the column.
    stack->addWidget(chip, 0, Qt::AlignLeft);
    return header;
}

QWidget *HomeDashboardView::heroCard()
{
    auto *card = new SayveloCard(16, m_blocks);
    card->setObjectName("heroCard");
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(label(shellText("Your voice, carried across."),
                           systemFont(20, QFont::DemiBold, FontDesign::Serif), SayveloColor::ink,
                           content));
    auto *hint = label(shellText(m_model->heroHint()), systemFont(13), SayveloColor::muted,
                       content, 0);
    hint->setObjectName("heroHint");
    stack->addWidget(hint);
    auto *figures = new QHBoxLayout;
    figures->setContentsMargins(0, 12, 0, 0);
    figures->setSpacing(24);
    for (const auto &figure : m_model->figures()) {
        // Aligned to the top so that the captions line up even if the blocks differ in height.
        figures->addWidget(statBlock(figure, content), 0, Qt::AlignTop);
    }
    // Takes up the spare width, so the figures stay packed to the left, 24 pixels apart.
    figures->addStretch(1);
    stack->addLayout(figures);
    card->setContent(content);
    return card;
}

// Called only when there are events, so it has no empty state of its own. Each event gets its own
// card, with the time text supplied by the model.
QWidget *HomeDashboardView::upcomingBlock()
{
    auto *block = new QWidget(m_blocks);
    block->setObjectName("upcomingBlock");
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new SectionHeader("Upcoming", std::nullopt, block));
    for (const auto &event : m_model->upcoming()) {
        auto *card = new SayveloCard(12, block);
        card->setObjectName("upcomingEvent");
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(symbol("calendar", 16, SayveloColor::sayveloDeep, content));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(
            label(event.summary, systemFont(13, QFont::DemiBold), SayveloColor::ink, content));
        texts->addWidget(
            label(m_model->eventTime(event), systemFont(11), SayveloColor::muted, content));
        // The stretch gives the texts all width left by the symbol.
        row->addLayout(texts, 1);
        card->setContent(content);
        stack->addWidget(card);
    }
    return block;
}

QWidget *HomeDashboardView::recentBlock()
{
    auto *block = new QWidget(m_blocks);
    block->setObjectName("recentBlock");
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    stack->addWidget(new SectionHeader("Recent", std::nullopt, block));
    // With no records a single hint card stands in for the rows, and the row map stays as empty as
    // the rebuild left it.
    if (m_model->recent().empty()) {
        auto *card = new SayveloCard(16, block);
        card->setObjectName("emptyRecent");
        auto *content = new QWidget;
        auto *inner = new QVBoxLayout(content);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->setSpacing(8);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        titleRow->addWidget(symbol("sparkles", 20, SayveloColor::sayvelo, content));
        titleRow->addWidget(label(shellText("Nothing dictated yet"),
                                  systemFont(15, QFont::DemiBold, FontDesign::Serif),
                                  SayveloColor::ink, content),
                            1);
        inner->addLayout(titleRow);
        auto *hint = label(shellText(m_model->emptyHint()), systemFont(11), SayveloColor::muted,
                           content, 0);
        hint->setObjectName("emptyHint");
        inner->addWidget(hint);
        card->setContent(content);
        stack->addWidget(card);
        return block;
    }
    for (const auto &record : m_model->recent()) {
        auto *row = new RecentTranscriptionRow(record, fromStd(m_model->rowTimestamp(record)), block);
        // Rows are new after every rebuild, so a mark still in force is restored from the model;
        // otherwise a reload would wipe it.
        row->setCopied(m_model->isCopied(record.id));
        // The record is captured by value: the loop variable refers into the model's list, which
        // may have changed by the time of the click.
        connect(row, &RecentTranscriptionRow::copyRequested, this,
                [this, record] { m_model->copy(record); });
        // Lets the copied callback find this row; should an id occur twice, the later row takes
        // the entry.
        m_rows[record.id] = row;
        stack->addWidget(row);
    }
    return block;
}

} // namespace sayvelo
