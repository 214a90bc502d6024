// Layout of the note list, its rows and its empty state.
#include "Notes/NoteListView.hpp"

#include "Notes/NotesSymbol.hpp"
#include "Search/ElidedLabel.hpp"

#include <Notes/NoteListText.hpp>
#include <Support/LocaleDates.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/GlassSurface.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <LocalizationKit/L10n.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sayvelo {
namespace {

// Builds the search field, the New Note button and a stack of two pages, the empty state and the
// list of rows. `setState` is the one way in for data: it copies the notes, rebuilds the rows if
// they differ, restores the chosen row and picks the page. `m_notes` and the list's rows run in
// parallel, so a row number is also an index into the notes, and the choice and context menu
// handlers depend on that. While `setState` works, `m_updating` is set, which keeps row changes
// made by code from going out as the user's choices.
QString fromStd(const std::string &text) { return QString::fromStdString(text); }

// Title, preview (two lines at most) and relative date of one note.
QWidget *noteRow(const NoteRecord &note, Instant now, QWidget *parent)
{
    // The row widget sits on top of its list item and would swallow clicks. Letting mouse events
    // pass through leaves selection, hover and the context menu to the list below.
    auto *row = new QWidget(parent);
    row->setObjectName("noteRow");
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(row);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(2);
    auto *title = new ElidedLabel(fromStd(note.title), systemFont(13), SayveloColor::ink, 1, row);
    title->setObjectName("noteRowTitle");
    auto *preview = new ElidedLabel(fromStd(notePreviewText(note.contentMarkdown)),
                                    systemFont(11), SayveloColor::muted, 2, row);
    preview->setObjectName("noteRowPreview");
    auto *date = new ElidedLabel(fromStd(relativeDateText(note.updatedAt, now)), systemFont(11),
                                 SayveloColor::mutedSoft, 0, row);
    date->setObjectName("noteRowDate");
    layout->addWidget(title);
    layout->addWidget(preview);
    layout->addWidget(date);
    return row;
}

} // namespace

// Builds the widgets, connects them and ends with an empty `setState`, so the view is in a
// consistent state before its owner supplies notes. `now` is kept and called again at each rebuild
// of the rows, so whatever it refers to must live as long as this view.
NoteListView::NoteListView(std::function<Instant()> now, QWidget *parent)
    : QWidget(parent), m_now(std::move(now))
{
    setObjectName("noteList");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QVBoxLayout;
    header->setContentsMargins(8, 8, 8, 8);
    header->setSpacing(8);
    auto *searchSurface = new GlassSurface(GlassStyle::Whisper, 8, this);
    auto *searchContent = new QWidget;
    auto *searchLayout = new QHBoxLayout(searchContent);
    searchLayout->setContentsMargins(12, 8, 12, 8);
    auto *glass = new QLabel(searchContent);
    glass->setPixmap(
        SymbolIcon::pixmap("magnifyingglass", 14, SayveloColor::muted, devicePixelRatioF()));
    searchLayout->addWidget(glass);
    m_search = new QLineEdit(searchContent);
    m_search->setObjectName("noteSearch");
    m_search->setFrame(false);
    m_search->setFont(SayveloType::body());
    m_search->setPlaceholderText(fromStd(L10n::Notes::searchPlaceholder()));
    QPalette searchPalette = m_search->palette();
    searchPalette.setColor(QPalette::Base, Qt::transparent);
    searchPalette.setColor(QPalette::Text, SayveloColor::ink.color());
    searchPalette.setColor(QPalette::PlaceholderText, SayveloColor::mutedSoft.color());
    m_search->setPalette(searchPalette);
    m_search->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    searchLayout->addWidget(m_search, 1);
    searchSurface->setContent(searchContent);
    header->addWidget(searchSurface);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *newNote = new QToolButton(this);
    newNote->setObjectName("newNote");
    newNote->setText(fromStd(L10n::Notes::newNote()));
    newNote->setIcon(
        QIcon(SymbolIcon::pixmap("square.and.pencil", 14, SayveloColor::ink, devicePixelRatioF())));
    newNote->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    newNote->setAutoRaise(true);
    newNote->setFont(SayveloType::body());
    newNote->setCursor(Qt::PointingHandCursor);
    actions->addWidget(newNote);
    header->addLayout(actions);
    stack->addLayout(header);

    m_content = new QStackedWidget(this);
    stack->addWidget(m_content, 1);

    auto *empty = new QWidget(m_content);
    empty->setObjectName("noteListEmpty");
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->addStretch(1);
    m_emptyIcon = new QLabel(empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(m_emptyIcon);
    m_emptyTitle = new ElidedLabel({}, SayveloType::title(), SayveloColor::ink, 1, empty);
    m_emptyTitle->setObjectName("noteListEmptyTitle");
    m_emptyHint = new ElidedLabel({}, SayveloType::caption(), SayveloColor::muted, 0, empty);
    m_emptyHint->setObjectName("noteListEmptyHint");
    emptyLayout->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    // Added first, the empty state is page 0 and the list added further down is page 1. `setState`
    // picks the page by these numbers, so the order of the two calls matters.
    m_content->addWidget(empty);

    m_list = new QListWidget(m_content);
    m_list->setObjectName("noteRows");
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The custom policy makes the list emit `customContextMenuRequested` instead of handling the
    // menu itself; without it `showContextMenu` would not be called.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setSpacing(2);
    m_list->setStyleSheet(
        QString("QListWidget { background: transparent; padding: 0 8px; }"
                "QListWidget::item { border-radius: 8px; }"
                "QListWidget::item:selected { background: %1; }"
                "QListWidget::item:hover:!selected { background: %2; }")
            .arg(SayveloColor::tan.color().name(QColor::HexArgb),
                 SayveloColor::rice.color().name(QColor::HexArgb)));
    m_content->addWidget(m_list);

    // `textEdited` fires for typing but not for `setText`, so a query written into the field by
    // `setState` does not come back as an edit.
    connect(m_search, &QLineEdit::textEdited, this, &NoteListView::queryEdited);
    connect(newNote, &QToolButton::clicked, this, &NoteListView::addNoteRequested);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        // Clearing, filling and selecting rows in `setState` also change the current row.
        // Reporting those would overwrite the owner's selection with a passing one, such as none
        // right after the list is cleared.
        if (m_updating) {
            return;
        }
        // Row -1 means that no row is current and is reported as no note. The upper bound keeps
        // the index valid: with three notes, rows 0 to 2 give an id.
        Q_EMIT noteChosen(row >= 0 && row < int(m_notes.size())
                              ? std::optional<std::string>(m_notes[std::size_t(row)].id)
                              : std::nullopt);
    });
    connect(m_list, &QListWidget::customContextMenuRequested, this,
            &NoteListView::showContextMenu);
    // With no notes and no rows there is nothing to rebuild, so this call fills in the empty state
    // for a blank query and shows page 0.
    setState({}, std::nullopt, {});
}

// Brings the view in line with the owner's state. It may be called after every change, since the
// field is written only if its text differs and the rows are rebuilt only if the notes do. An
// unchanged list keeps its row widgets, while selection and page are set each time.
void NoteListView::setState(const std::vector<NoteRecord> &notes,
                            const std::optional<std::string> &selected, const std::string &query)
{
    m_updating = true;
    if (m_search->text().toStdString() != query) {
        m_search->setText(fromStd(query));
    }
    // The empty state is filled in even when there are notes; it then stays hidden behind the list
    // page.
    const NoteListEmptyState emptyState = noteListEmptyState(query);
    m_emptyIcon->setPixmap(
        notesSymbol(fromStd(emptyState.symbol), 32, SayveloColor::sayvelo, devicePixelRatioF()));
    m_emptyTitle->setText(fromStd(emptyState.title));
    m_emptyHint->setText(fromStd(emptyState.hint));
    // The comparison covers order as well as content, so the same notes in another order also
    // rebuild the rows. The count check catches a list whose rows are out of step with `m_notes`.
    if (notes != m_notes || m_list->count() != int(notes.size())) {
        // The copy must come first, because `rebuildRows` reads `m_notes` and not the argument.
        m_notes = notes;
        rebuildRows();
    }
    // -1 stands for no row. It stays that way when nothing is selected, since the loop then does
    // not start, and when the selected note is not in the list, for example because a search
    // leaves it out.
    int row = -1;
    for (std::size_t i = 0; selected && i < m_notes.size(); ++i) {
        if (m_notes[i].id == *selected) {
            row = int(i);
        }
    }
    m_list->setCurrentRow(row);
    // Without a current row, a highlight could still remain from before; clearing the selection
    // removes it.
    if (row < 0) {
        m_list->clearSelection();
    }
    m_content->setCurrentIndex(m_notes.empty() ? 0 : 1);
    m_updating = false;
}

// Replaces all rows with new ones built from `m_notes`, in the same order. The caller must have
// set `m_updating`, because clearing the list can change the current row.
void NoteListView::rebuildRows()
{
    m_list->clear();
    // The time is read once for the whole pass, so the relative dates of all rows are measured
    // from the same instant.
    const Instant now = m_now();
    for (const NoteRecord &note : m_notes) {
        auto *item = new QListWidgetItem(m_list);
        // The item is already in the list through its constructor, which `setItemWidget` needs.
        // The item has no fitting height yet; `updateRowHeights` sets it after the loop.
        m_list->setItemWidget(item, noteRow(note, now, m_list));
    }
    updateRowHeights();
}

// Gives each item the height its row widget needs at the current width. An item does not take its
// size from the widget set on it, so this must run after a rebuild and after a resize.
void NoteListView::updateRowHeights()
{
    // Rows wrap their preview to the list's width, so their height follows it.
    const int width = std::max(120, m_list->viewport()->width() - 20);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        QWidget *row = m_list->itemWidget(item);
        // A layout with wrapping labels has no single height, so it is asked for the one at this
        // width. With a viewport of 264 that is 244; at 100 the floor of 120 applies. Other
        // layouts use their plain size hint.
        const int height = row->layout()->hasHeightForWidth()
                               ? row->layout()->totalHeightForWidth(width)
                               : row->sizeHint().height();
        item->setSizeHint(QSize(width, height));
    }
}

void NoteListView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateRowHeights();
}

// Opens the menu for the row under the pointer and emits `deleteRequested` if Delete is picked.
// Nothing is removed here: the row goes when the owner passes in notes without it.
void NoteListView::showContextMenu(const QPoint &position)
{
    const int row = m_list->row(m_list->itemAt(position));
    // Over blank space there is no item and the row is -1, so no menu opens.
    if (row < 0 || row >= int(m_notes.size())) {
        return;
    }
    // The id is copied because `exec` runs an event loop: `setState` may replace `m_notes` while
    // the menu is open, and the row number could then mean another note.
    const std::string id = m_notes[std::size_t(row)].id;
    QMenu menu(this);
    QAction *remove = menu.addAction(
        QIcon(SymbolIcon::pixmap("trash", 14, SayveloColor::recording, devicePixelRatioF())),
        fromStd(L10n::Notes::delete_()));
    remove->setObjectName("deleteNote");
    // The position is in viewport coordinates, hence the mapping through the viewport and not the
    // list. Closing the menu without a choice returns null, which does not match `remove`.
    if (menu.exec(m_list->viewport()->mapToGlobal(position)) == remove) {
        Q_EMIT deleteRequested(id);
    }
}

} // namespace sayvelo
