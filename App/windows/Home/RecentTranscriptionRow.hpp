// One recent dictation on the home page: click it (or use its menu) to copy its text.
#pragma once

#include <PersistenceKit/TranscriptionRecord.hpp>

#include <QWidget>

class QAction;
class QLabel;

namespace sayvelo {

class ElidedLabel;

/// A card with the dictation's text (at most three lines) and when it was made. A click or the
/// "Copy text" menu item emits `copyRequested()`; while `setCopied(true)` the icon turns into a
/// green tick and "Copied" shows. Main thread only; owned by its Qt parent.
class RecentTranscriptionRow : public QWidget {
    Q_OBJECT
public:
    RecentTranscriptionRow(const TranscriptionRecord &record, const QString &timestamp,
                           QWidget *parent = nullptr);

    const std::string &recordID() const { return m_recordID; }
    void setCopied(bool copied);
    bool isCopiedShown() const;
    QAction *copyAction() const { return m_copyAction; }

Q_SIGNALS:
    void copyRequested();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    std::string m_recordID;
    QLabel *m_icon;
    QLabel *m_copied;
    QAction *m_copyAction;
};

} // namespace sayvelo
