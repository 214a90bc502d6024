// Layout of the folder tree and the rows it draws.
#include "Notes/FolderTreeView.hpp"

#include <Notes/FolderForest.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include "Notes/NotesSymbol.hpp"

#include <DesignSystem/SymbolIcon.hpp>
#include <LocalizationKit/L10n.hpp>
#include <LocalizationKit/TextLookup.hpp>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace sayvelo {
namespace {

// Shows the folders as a tree under an all-notes row and reports which row the user picks.
// setState is the way in: it rebuilds the rows if the folders differ from those held, then selects
// one. Picks go out through folderChosen, with no id for the all-notes row, and m_updating
// silences that signal while the code itself moves the selection. The ids of open folders are kept
// in m_expanded, apart from the rows, so they outlast a rebuild.
constexpr int kIDRole = Qt::UserRole + 1;
// Tells the all-notes row from a folder. The id alone could not, because a missing id reads back
// as an empty string.
constexpr int kHasIDRole = Qt::UserRole + 2;

/// Deletes `items` and everything beneath them, deepest rows first. Qt deletes an item's
/// children from inside its destructor, which would nest once per level of folders.
void deleteRows(const QList<QTreeWidgetItem *> &items)
{
    std::vector<QTreeWidgetItem *> order;
    // An explicit stack replaces recursion, so the depth of the folders does not matter. Reversing
    // the input makes the last entry the first item: for A holding B and C, followed by D, the
    // order comes out as A, B, C, D.
    std::vector<QTreeWidgetItem *> pending(items.rbegin(), items.rend());
    while (!pending.empty()) {
        QTreeWidgetItem *item = pending.back();
        pending.pop_back();
        order.push_back(item);
        for (int i = item->childCount() - 1; i >= 0; --i) {
            pending.push_back(item->child(i));
        }
    }
    // Each row's children have lost their own by the time it is reached, so taking them out
    // and deleting them touches nothing further down.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        // Walking backwards reaches D, C and B before A, so B and C are already childless when A
        // gives them up.
        qDeleteAll((*it)->takeChildren());
    }
    qDeleteAll(items);
}

} // namespace

FolderTreeView::FolderTreeView(QWidget *parent) : QWidget(parent)
{
    setObjectName("folderTree");
    fillNotesBackground(this, SayveloColor::paper);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 12, 8, 4);
    const std::string_view key = "FOLDERS";
    auto *title = new QLabel(QString::fromStdString(TextLookup::shared().text(key, key)), this);
    title->setObjectName("foldersHeader");
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = systemFont(10, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    title->setFont(titleFont);
    QPalette mutedText = title->palette();
    mutedText.setColor(QPalette::WindowText, SayveloColor::muted.color());
    title->setPalette(mutedText);
    header->addWidget(title);
    header->addStretch(1);
    auto *add = new QToolButton(this);
    add->setObjectName("addFolder");
    add->setIcon(QIcon(SymbolIcon::pixmap("plus", 11, SayveloColor::muted, devicePixelRatioF())));
    add->setIconSize(QSize(11, 11));
    add->setFixedSize(18, 18);
    add->setAutoRaise(true);
    add->setToolTip(QString::fromStdString(L10n::Notes::newFolder()));
    add->setCursor(Qt::PointingHandCursor);
    header->addWidget(add);
    stack->addLayout(header);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("folderRows");
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setIconSize(QSize(16, 16));
    m_tree->setIndentation(14);
    m_tree->setTextElideMode(Qt::ElideRight);
    m_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tree->setFont(systemFont(13));
    // The selection colour is set on the branch area as well, so the highlight also covers the
    // indent. HexArgb keeps the alpha of the two background colours, which a plain name() would
    // drop.
    m_tree->setStyleSheet(
        QString("QTreeWidget { background: transparent; color: %1; show-decoration-selected: 1;"
                " outline: none; padding: 0 6px; }"
                "QTreeWidget::item { height: 28px; padding-left: 2px; }"
                "QTreeWidget::item:selected, QTreeWidget::branch:selected"
                " { background: %2; color: %1; }"
                "QTreeWidget::item:hover:!selected { background: %3; }")
            .arg(SayveloColor::ink.color().name(), SayveloColor::tan.color().name(QColor::HexArgb),
                 SayveloColor::rice.color().name(QColor::HexArgb)));
    stack->addWidget(m_tree, 1);

    connect(add, &QToolButton::clicked, this, &FolderTreeView::addFolderRequested);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // The signal also fires when code changes the current row, and with a null item when there
        // is none; neither is a choice by the user.
        if (m_updating || !item) {
            return;
        }
        Q_EMIT folderChosen(item->data(0, kHasIDRole).toBool()
                                ? std::optional<std::string>(
                                      item->data(0, kIDRole).toString().toStdString())
                                : std::nullopt);
    });
    // These two handlers keep m_expanded in step with the view. Closing a folder drops its own id
    // only, so open folders beneath it are still remembered.
    connect(m_tree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        m_expanded.insert(item->data(0, kIDRole).toString().toStdString());
    });
    connect(m_tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        m_expanded.erase(item->data(0, kIDRole).toString().toStdString());
    });
    // setState rebuilds only on a difference, so the all-notes row it falls back on has to exist
    // from the start.
    rebuild();
}

FolderTreeView::~FolderTreeView()
{
    // Before the tree widget goes, which would free nested rows recursively.
    deleteRows(m_tree->invisibleRootItem()->takeChildren());
}

void FolderTreeView::setState(const FoldersStore::Tree &tree,
                              const std::optional<std::string> &selected)
{
    m_updating = true;
    // Unchanged folders keep their rows, so a mere change of selection costs no rebuild.
    if (tree != m_folders) {
        m_folders = tree;
        rebuild();
    }
    // Starts from the all-notes row, which stays the choice when nothing is selected or when the
    // selected id is no longer in the tree.
    QTreeWidgetItem *current = m_tree->topLevelItem(0);
    for (QTreeWidgetItemIterator it(m_tree); selected && *it; ++it) {
        if ((*it)->data(0, kHasIDRole).toBool() &&
            (*it)->data(0, kIDRole).toString().toStdString() == *selected) {
            current = *it;
            break;
        }
    }
    m_tree->setCurrentItem(current);
    m_updating = false;
}

void FolderTreeView::rebuild()
{
    // Remembers the caller's value and puts it back at the end. Resetting to false instead would
    // let the setCurrentItem call in setState emit folderChosen.
    const bool updating = std::exchange(m_updating, true);
    // Out of the view first, so taking the rows apart tells the view nothing row by row.
    deleteRows(m_tree->invisibleRootItem()->takeChildren());
    m_tree->clear();
    const qreal ratio = devicePixelRatioF();
    // Must be the first row added, because setState takes top-level row 0 as all notes.
    auto *all = new QTreeWidgetItem(m_tree);
    all->setText(0, QString::fromStdString(L10n::Notes::allNotes()));
    all->setIcon(0, QIcon(notesSymbol("tray.full", 16, SayveloColor::muted, ratio)));
    all->setData(0, kHasIDRole, false);
    const QIcon folderIcon(SymbolIcon::pixmap("folder", 16, SayveloColor::muted, ratio));
    // Every folder comes after the folder it is shown beneath, so its parent row exists.
    std::vector<QTreeWidgetItem *> rows;
    const auto forest = folderForest(m_folders);
    rows.reserve(forest.size());
    for (const FolderNode &node : forest) {
        // node.parent is an index into rows, which matches forest entry for entry; that is why
        // each node must push exactly one row. If the second node has parent 0, it goes beneath
        // rows[0].
        auto *item =
            node.parent ? new QTreeWidgetItem(rows[*node.parent]) : new QTreeWidgetItem(m_tree);
        item->setText(0, QString::fromStdString(node.folder.name));
        item->setIcon(0, folderIcon);
        item->setData(0, kIDRole, QString::fromStdString(node.folder.id));
        item->setData(0, kHasIDRole, true);
        // The view cuts long names with an ellipsis, so the full name is given here.
        item->setToolTip(0, QString::fromStdString(node.folder.name));
        rows.push_back(item);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Ids of folders that have gone match no row but stay in the set, so a folder that returns
        // under the same id opens again.
        rows[i]->setExpanded(m_expanded.count(forest[i].folder.id) != 0);
    }
    m_updating = updating;
}

} // namespace sayvelo
