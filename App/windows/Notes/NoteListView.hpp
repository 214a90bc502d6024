// The middle column: search field, New Note button and the listed notes.
#pragma once

#include <PersistenceKit/NoteRecord.hpp>

#include <Core/AppClock.hpp>

#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QStackedWidget;
class QLabel;

namespace sayvelo {

class ElidedLabel;

/// Shows the notes it is given in their order, each as title, two-line preview and relative
/// date, or the empty state for the search text; it reports edits of the search text, choices,
/// New Note and the Delete item of a row's context menu, and stores nothing. Main thread only;
/// owned by the notes screen.
class NoteListView : public QWidget {
    Q_OBJECT
public:
    /// `now` gives the time relative dates are written against.
    explicit NoteListView(std::function<Instant()> now, QWidget *parent = nullptr);

    /// Shows `notes` with `selected` chosen; the search field shows `query` unless it already
    /// does (so typing is never disturbed).
    void setState(const std::vector<NoteRecord> &notes, const std::optional<std::string> &selected,
                  const std::string &query);

    QLineEdit *searchField() const { return m_search; }
    QListWidget *list() const { return m_list; }

Q_SIGNALS:
    void queryEdited(const QString &text);
    void noteChosen(const std::optional<std::string> &id);
    void addNoteRequested();
    void deleteRequested(const std::string &id);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildRows();
    void updateRowHeights();
    void showContextMenu(const QPoint &position);

    std::function<Instant()> m_now;
    QLineEdit *m_search = nullptr;
    QStackedWidget *m_content = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_emptyIcon = nullptr;
    ElidedLabel *m_emptyTitle = nullptr;
    ElidedLabel *m_emptyHint = nullptr;
    std::vector<NoteRecord> m_notes;
    bool m_updating = false;
};

} // namespace sayvelo
