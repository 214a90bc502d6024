// The left column: the FOLDERS header with its add button, "All Notes" and the folder tree.
#pragma once

#include <PersistenceKit/FoldersStore.hpp>

#include <QWidget>

#include <optional>
#include <set>
#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace sayvelo {

/// Shows "All Notes" and the folders reachable from the top level, sub-folders folded under
/// their parents (each group starts collapsed and keeps its state while shown); it reports the
/// chosen folder (none for "All Notes") and the add button, and stores nothing. Main thread
/// only; owned by the notes screen.
class FolderTreeView : public QWidget {
    Q_OBJECT
public:
    explicit FolderTreeView(QWidget *parent = nullptr);
    ~FolderTreeView() override;

    /// Shows `tree` with `selected` chosen (none: "All Notes").
    void setState(const FoldersStore::Tree &tree, const std::optional<std::string> &selected);

    QTreeWidget *tree() const { return m_tree; }

Q_SIGNALS:
    void folderChosen(const std::optional<std::string> &id);
    void addFolderRequested();

private:
    void rebuild();

    QTreeWidget *m_tree = nullptr;
    FoldersStore::Tree m_folders;
    std::set<std::string> m_expanded;
    bool m_updating = false;
};

} // namespace sayvelo
