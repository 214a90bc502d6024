// Layout of the Notes page and its wiring to the screen model.
#include "Notes/NotesView.hpp"

#include "Notes/FolderTreeView.hpp"
#include "Notes/NoteEditorView.hpp"
#include "Notes/NoteListView.hpp"
#include "Notes/NotesSymbol.hpp"
#include "Search/ElidedLabel.hpp"

#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <LocalizationKit/L10n.hpp>

#include <Core/Clock.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sayvelo {
namespace {

// Lays out the error banner above three columns, folders, notes and detail, and connects them to a
// screen model that holds the state. Control runs in a circle: a child's signal calls the model,
// the model's `onChanged` calls `refresh`, and `refresh` pushes the model's state back into the
// children. The detail column shows either the placeholder built here or an editor for the
// selected note, which `refresh` creates, keeps or deletes. The destructor has to break that
// circle before the model goes away.
QWidget *noSelectionState(QWidget *parent)
{
    auto *empty = new QWidget(parent);
    empty->setObjectName("noNoteSelected");
    auto *layout = new QVBoxLayout(empty);
    layout->setSpacing(8);
    layout->addStretch(1);
    auto *icon = new QLabel(empty);
    icon->setPixmap(
        SymbolIcon::pixmap("text.document", 36, SayveloColor::sayvelo, empty->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto *title = new ElidedLabel(QString::fromStdString(L10n::Notes::noSelectionTitle()),
                                  SayveloType::title(), SayveloColor::ink, 1, empty);
    auto *hint = new ElidedLabel(QString::fromStdString(L10n::Notes::noSelectionHint()),
                                 SayveloType::caption(), SayveloColor::muted, 0, empty);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    layout->addWidget(hint, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return empty;
}

} // namespace

// The model is created in the initializer list, before any widget, since the connections and the
// first `refresh` need it. The stores, pool, queue and clock are passed by reference and belong to
// the caller.
NotesView::NotesView(NotesStore &notesStore, FoldersStore &foldersStore,
                     SemanticIndexer *semanticIndexer, ThreadPool &pool, MainQueue &mainQueue,
                     Clock &clock, QWidget *parent)
    : QWidget(parent),
      m_model(std::make_unique<NotesScreenModel>(notesStore, foldersStore, semanticIndexer, pool,
                                                 mainQueue, clock))
{
    setObjectName("notesView");
    setWindowTitle(QString::fromStdString(L10n::Notes::title()));
    fillNotesBackground(this, SayveloColor::paper);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_banner = new QWidget(this);
    m_banner->setObjectName("notesError");
    fillNotesBackground(m_banner, SayveloColor::paperElevated);
    auto *bannerLayout = new QHBoxLayout(m_banner);
    bannerLayout->setContentsMargins(16, 8, 8, 8);
    auto *warning = new QLabel(m_banner);
    warning->setPixmap(SymbolIcon::pixmap("exclamationmark.triangle.fill", 14,
                                          SayveloColor::recording, devicePixelRatioF()));
    bannerLayout->addWidget(warning);
    m_bannerText = new QLabel(m_banner);
    m_bannerText->setObjectName("notesErrorText");
    // Plain text keeps Qt from reading an error message that contains tags or angle brackets as
    // rich text.
    m_bannerText->setTextFormat(Qt::PlainText);
    m_bannerText->setWordWrap(true);
    m_bannerText->setFont(SayveloType::body());
    QPalette errorText = m_bannerText->palette();
    errorText.setColor(QPalette::WindowText, SayveloColor::recording.color());
    m_bannerText->setPalette(errorText);
    bannerLayout->addWidget(m_bannerText, 1);
    auto *dismiss = new QToolButton(m_banner);
    dismiss->setObjectName("notesErrorDismiss");
    dismiss->setIcon(QIcon(SymbolIcon::pixmap("xmark", 12, SayveloColor::muted, devicePixelRatioF())));
    dismiss->setAutoRaise(true);
    dismiss->setToolTip(QString::fromStdString(L10n::Common::close()));
    bannerLayout->addWidget(dismiss);
    stack->addWidget(m_banner);
    m_banner->hide();

    auto *columns = new QSplitter(Qt::Horizontal, this);
    columns->setObjectName("notesColumns");
    // Columns cannot be dragged shut; the folders stop at their minimum width of 180 and the list
    // at 240.
    columns->setChildrenCollapsible(false);
    columns->setHandleWidth(1);
    columns->setStyleSheet(QString("QSplitter::handle { background: %1; }")
                               .arg(SayveloColor::hairline.color().name(QColor::HexArgb)));
    m_folders = new FolderTreeView(columns);
    m_folders->setMinimumWidth(180);
    // The list gets the same clock as the model, held by reference, so the clock must outlive this
    // page.
    m_list = new NoteListView([&clock] { return clock.now(); }, columns);
    m_list->setMinimumWidth(240);
    fillNotesBackground(m_list, SayveloColor::paperElevated);
    m_detail = new QStackedWidget(columns);
    fillNotesBackground(m_detail, SayveloColor::paper);
    // The placeholder is added first and so is page 0, the index `refresh` falls back to when
    // there is no editor.
    m_detail->addWidget(noSelectionState(m_detail));
    columns->addWidget(m_folders);
    columns->addWidget(m_list);
    columns->addWidget(m_detail);
    // The stretch factors go by column index. Only the detail column has one, so when the window
    // becomes 300 wider the editor gains that width and the folders and list keep theirs.
    columns->setStretchFactor(0, 0);
    columns->setStretchFactor(1, 0);
    columns->setStretchFactor(2, 1);
    columns->setSizes({200, 280, 600});
    stack->addWidget(columns, 1);

    // The handlers below capture the model object itself, not the pointer member. They stay valid
    // because `m_model` keeps the same object until this page is destroyed.
    NotesScreenModel &model = *m_model;
    // Set before `show`, so that a change reported while the model starts up already reaches the
    // widgets.
    model.onChanged = [this] { refresh(); };
    connect(m_folders, &FolderTreeView::folderChosen, this,
            [&model](const std::optional<std::string> &id) { model.setSelectedFolderID(id); });
    connect(m_folders, &FolderTreeView::addFolderRequested, this, [&model] { model.addFolder(); });
    connect(m_list, &NoteListView::queryEdited, this,
            [&model](const QString &text) { model.setQuery(text.toStdString()); });
    connect(m_list, &NoteListView::noteChosen, this,
            [&model](const std::optional<std::string> &id) { model.setSelectedNoteID(id); });
    connect(m_list, &NoteListView::addNoteRequested, this, [&model] { model.addNote(); });
    connect(m_list, &NoteListView::deleteRequested, this,
            [&model](const std::string &id) { model.deleteNote(id); });
    connect(dismiss, &QToolButton::clicked, this, [&model] { model.dismissError(); });

    // Puts the model's starting state on screen first, so the widgets match it before `show` sets
    // the model going.
    refresh();
    model.show();
}

// Takes the page apart while the model is still alive. Left to itself, C++ would destroy the
// member `m_model` first and the child widgets only afterwards, in the QWidget base.
NotesView::~NotesView()
{
    // The children would report into the model while Qt tears them down after it.
    m_model->onChanged = nullptr;
    // Drops every connection from this child to the page. The lambdas are covered too, because
    // they were connected with `this` as their context object.
    m_folders->disconnect(this);
    m_list->disconnect(this);
    // The editor holds the model's saves and a callback obtained from the model, so it is deleted
    // here by hand, ahead of both.
    delete m_editor;
    m_editor = nullptr;
}

// Copies the model's whole state into the widgets and works out what the detail column shows. It
// does not track what changed, so it can run after any change. The list does not report the row
// set here, so the selection does not loop back into the model.
void NotesView::refresh()
{
    const NotesScreenModel &model = *m_model;
    m_folders->setState(model.folderTree(), model.selectedFolderID());
    m_list->setState(model.notes(), model.selectedNoteID(), model.query());
    m_banner->setVisible(model.errorMessage().has_value());
    // Without an error the text is emptied as well, so an old message does not linger in the
    // hidden banner.
    m_bannerText->setText(QString::fromStdString(model.errorMessage().value_or("")));

    const std::optional<NoteRecord> selected = model.selected();
    // An editor belongs to one note for its whole life. If note A is open and B becomes selected,
    // A's editor is deleted here and one for B is built below; if nothing is selected, only the
    // deletion happens.
    if (m_editor && (!selected || selected->id != m_editor->model().note().id)) {
        // `removeWidget` takes the page out of the stack but does not delete it, so the delete is
        // needed too. Resetting the pointer is what sends the code below into the branch that
        // builds a new editor.
        m_detail->removeWidget(m_editor);
        delete m_editor;
        m_editor = nullptr;
    }
    if (selected && m_editor) {
        // The same note is still selected, so the editor stays and only receives the newer record.
        // Building a new one would lose the cursor and the keyboard focus while the user types.
        m_editor->setNote(*selected);
    } else if (selected) {
        m_editor = new NoteEditorView(*selected, model.saves(), m_model->editorOnChange(),
                                      m_detail);
        m_detail->addWidget(m_editor);
    }
    // The index is looked up instead of assumed. Without an editor, page 0 shows the placeholder.
    m_detail->setCurrentIndex(m_editor ? m_detail->indexOf(m_editor) : 0);
}

} // namespace sayvelo
