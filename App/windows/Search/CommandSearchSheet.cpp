// Layout of the search sheet and its wiring to the controller.
#include "Search/CommandSearchSheet.hpp"

#include "Search/ElidedLabel.hpp"
#include "Search/SearchResultRow.hpp"

#include <Search/SearchRowText.hpp>
#include <Shell/SidebarText.hpp>

#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace sayvelo {
namespace {

// Qt fills a plain child widget only when auto-fill is on, and it fills with the palette's Window
// role. The palette is copied, changed in that one role and set back, so the other roles stay as
// they were. The colour is read once, at the call.
void fillBackground(QWidget *widget, const ColorToken &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color.color());
    widget->setPalette(palette);
}

// The pixmap is drawn once for the parent's current pixel ratio, so the parent must exist first.
// Nothing here redraws it if that ratio changes later.
QLabel *symbolLabel(const QString &symbol, int size, const ColorToken &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QString fromStd(const std::string &text) { return QString::fromStdString(text); }

} // namespace

// Builds the search bar, a divider and a two-page stack, then wires the field and the button to
// the controller. The controller is made in the initialiser list because the callbacks set in the
// body hang on it. The first `rebuildResults()` comes last, since it uses the labels, the results
// layout and both pages.
CommandSearchSheet::CommandSearchSheet(std::shared_ptr<SearchServices> services, ThreadPool &pool,
                                       MainQueue &mainQueue, Clock &clock, Navigate navigate,
                                       std::function<void()> close, QWidget *parent,
                                       LocaleSettings locale)
    : QWidget(parent),
      m_controller(std::make_unique<SearchController>(std::move(services), pool, mainQueue, clock)),
      m_locale(std::move(locale))
{
    setObjectName("commandSearchSheet");
    setFixedSize(640, 460);
    fillBackground(this, SayveloColor::paper);

    m_controller->onNavigate = std::move(navigate);
    m_controller->onClose = std::move(close);
    // The callback touches widgets that are created further down, so the constructor must not set
    // a query before they exist.
    m_controller->onHitsChanged = [this] { rebuildResults(); };

    auto *stack = new QVBoxLayout(this);
    // No margins or spacing, so the bar and the divider run from edge to edge; the bar and the
    // results keep their own 16 inside.
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName("searchBar");
    fillBackground(bar, SayveloColor::paperElevated);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 16, 16, 16);
    barLayout->setSpacing(8);
    barLayout->addWidget(symbolLabel("magnifyingglass", 16, SayveloColor::muted, bar));
    m_field = new QLineEdit(bar);
    m_field->setObjectName("searchField");
    m_field->setFrame(false);
    m_field->setPlaceholderText(fromStd(shellText("Search notes, dictations…")));
    m_field->setFont(SayveloType::body());
    QPalette fieldPalette = m_field->palette();
    // A transparent base lets the bar's elevated paper colour show through the field.
    fieldPalette.setColor(QPalette::Base, Qt::transparent);
    fieldPalette.setColor(QPalette::Text, SayveloColor::ink.color());
    fieldPalette.setColor(QPalette::PlaceholderText, SayveloColor::mutedSoft.color());
    m_field->setPalette(fieldPalette);
    barLayout->addWidget(m_field, 1);
    auto *closeButton =
        new PillButton("Close", PillButton::Style::Ghost, PillButton::Size::Small, bar);
    closeButton->setObjectName("searchClose");
    barLayout->addWidget(closeButton);
    stack->addWidget(bar);
    stack->addWidget(new HairlineDivider(HairlineDivider::Orientation::Horizontal, this));

    // Page order matters: the empty state is added first and becomes index 0, the results become
    // index 1, and `rebuildResults()` picks the page by these numbers.
    m_content = new QStackedWidget(this);
    stack->addWidget(m_content, 1);

    auto *empty = new QWidget(m_content);
    empty->setObjectName("searchEmptyState");
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(12);
    emptyLayout->addStretch(1);
    emptyLayout->addWidget(symbolLabel("sparkles", 36, SayveloColor::sayvelo, empty));
    // Both labels start empty and get their words from `refreshEmptyState()`. The title keeps to
    // one line; the subtitle's 0 lets it wrap over as many lines as it needs.
    m_emptyTitle = new ElidedLabel({}, SayveloType::title(), SayveloColor::ink, 1, empty);
    m_emptyTitle->setObjectName("searchEmptyTitle");
    m_emptySubtitle = new ElidedLabel({}, SayveloType::caption(), SayveloColor::muted, 0, empty);
    m_emptySubtitle->setObjectName("searchEmptySubtitle");
    emptyLayout->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptySubtitle, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_content->addWidget(empty);

    auto *scroll = new QScrollArea(m_content);
    scroll->setObjectName("searchResults");
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width. Together with the hidden horizontal bar this makes
    // long titles wrap or elide inside the sheet instead of running out of reach sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fillBackground(scroll->viewport(), SayveloColor::paper);
    // Made without a parent because `setWidget()` below hands it to the scroll area, which then
    // owns it.
    m_results = new QWidget;
    fillBackground(m_results, SayveloColor::paper);
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(16, 16, 16, 16);
    m_resultsLayout->setSpacing(16);
    scroll->setWidget(m_results);
    m_content->addWidget(scroll);

    // The query is set first, so the empty-state texts are read from a controller that already
    // knows it. They are refreshed here as well, without waiting for `onHitsChanged`.
    connect(m_field, &QLineEdit::textChanged, this,
            [this](const QString &text) {
                m_controller->setQuery(text.toStdString());
                refreshEmptyState();
            });
    connect(m_field, &QLineEdit::returnPressed, this,
            [this] { m_controller->commitFirstResult(); });
    connect(closeButton, &QAbstractButton::clicked, this, [this] { m_controller->close(); });
    rebuildResults();
}

CommandSearchSheet::~CommandSearchSheet() = default;

// The zero-delay timer fires once control is back in the event loop, after the show has been
// handled. The field is the timer's context object, so the call is dropped if the sheet is
// destroyed before then.
void CommandSearchSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // After the presenter's own focus handling, so the user can type at once.
    QTimer::singleShot(0, m_field, [field = m_field] { field->setFocus(Qt::OtherFocusReason); });
}

// Cheap enough for each keystroke: `ElidedLabel::setText()` returns at once when the text is
// unchanged.
void CommandSearchSheet::refreshEmptyState()
{
    m_emptyTitle->setText(fromStd(shellText(m_controller->emptyTitle())));
    m_emptySubtitle->setText(fromStd(shellText(m_controller->emptySubtitle())));
}

// Throws away the whole list and builds it again from the controller's two hit lists, notes before
// dictations. No row is reused, so pointers to old rows are dangling after this call.
void CommandSearchSheet::rebuildResults()
{
    refreshEmptyState();
    // `takeAt()` hands over the layout item but leaves its widget alive as a child of `m_results`,
    // so both are deleted; otherwise old rows would stay on screen outside the layout. The
    // trailing stretch has no widget, and deleting null does nothing.
    while (auto *item = m_resultsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    using Target = NavigationTarget;
    auto addHeader = [this](const char *title) {
        auto *header = new ElidedLabel(QString(title).toUpper(), SayveloType::caption(),
                                       SayveloColor::muted, 1, m_results);
        QFont font = header->font();
        // Set through the label's own font because `ElidedLabel` both measures and draws with
        // `font()`, so the extra spacing counts when the text is fitted.
        font.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
        header->setFont(font);
        header->setObjectName("groupHeader");
        m_resultsLayout->addWidget(header);
    };
    auto addRow = [this](const char *symbol, const std::string &title, const std::string &subtitle,
                         Target target) {
        auto *row = new SearchResultRow(symbol, fromStd(title), fromStd(subtitle), m_results);
        row->setObjectName("resultRow");
        // The target is captured by value, so a click does not depend on the hit lists the row was
        // built from.
        connect(row, &QAbstractButton::clicked, this,
                [this, target] { m_controller->pick(target); });
        m_resultsLayout->addWidget(row);
    };
    // A group without hits gets no header either.
    if (!m_controller->noteHits().empty()) {
        addHeader("Notes");
        for (const auto &note : m_controller->noteHits()) {
            addRow("note.text", SearchRowText::noteTitle(note), SearchRowText::noteSubtitle(note),
                   {Target::Kind::Note, note.id});
        }
    }
    if (!m_controller->transcriptionHits().empty()) {
        addHeader("Dictations");
        for (const auto &record : m_controller->transcriptionHits()) {
            addRow("waveform", SearchRowText::dictationTitle(record),
                   SearchRowText::dictationSubtitle(record, m_locale),
                   {Target::Kind::Transcription, record.id});
        }
    }
    // Takes up the spare height, so a few rows stay at the top at their natural height. The next
    // rebuild removes it along with the rows.
    m_resultsLayout->addStretch(1);
    m_content->setCurrentIndex(m_controller->hasHits() ? 1 : 0);
}

} // namespace sayvelo
