// The Notes page: folder tree, note list and the chosen note's editor side by side.
#pragma once

#include <Notes/NotesScreenModel.hpp>

#include <QWidget>

#include <memory>

class QLabel;
class QSplitter;
class QStackedWidget;

namespace sayvelo {

class Clock;
class FolderTreeView;
class NoteEditorView;
class NoteListView;

/// The three columns over one `NotesScreenModel`: the folder tree (at least 180 pixels wide),
/// the note list (at least 240) and the editor of the chosen note, or "No note selected". A
/// failed save or deletion shows in a banner above the columns. The editor is made anew when
/// another note is chosen; a newer copy of the same note leaves it as it is. Loads when made.
/// Main thread only; owned by the main window's detail pane for one showing.
class NotesView : public QWidget {
    Q_OBJECT
public:
    NotesView(NotesStore &notesStore, FoldersStore &foldersStore,
              SemanticIndexer *semanticIndexer, ThreadPool &pool, MainQueue &mainQueue,
              Clock &clock, QWidget *parent = nullptr);
    ~NotesView() override;

    NotesScreenModel &model() { return *m_model; }
    FolderTreeView *folderTree() const { return m_folders; }
    NoteListView *noteList() const { return m_list; }
    /// The editor of the chosen note; none while no note is chosen.
    NoteEditorView *editor() const { return m_editor; }

private:
    void refresh();

    std::unique_ptr<NotesScreenModel> m_model;
    FolderTreeView *m_folders = nullptr;
    NoteListView *m_list = nullptr;
    QStackedWidget *m_detail = nullptr;
    NoteEditorView *m_editor = nullptr;
    QWidget *m_banner = nullptr;
    QLabel *m_bannerText = nullptr;
};

} // namespace sayvelo
