// The detail column: the note's title and formatting toolbar above its rich text.
#pragma once

#include <Notes/NoteEditorModel.hpp>

#include <QWidget>

#include <memory>

class QLineEdit;
class QTextEdit;
class QToolButton;

namespace sayvelo {

class RichTextEditor;

/// Edits one note through its `NoteEditorModel`: a glass header card with the title field and
/// the Bold, Italic, H1, H2 and H3 buttons, then the rich text. Opening shows the stored note
/// without saving; each change of the title or text schedules the model's save. The toolbar
/// acts on whichever text view has the keyboard focus; the buttons never take it. Main thread
/// only; owned by the notes screen while its note is chosen.
class NoteEditorView : public QWidget {
    Q_OBJECT
public:
    NoteEditorView(NoteRecord note, std::shared_ptr<NoteSaves> saves, NoteSaves::Done onChange,
                   QWidget *parent = nullptr);
    ~NoteEditorView() override;

    const NoteEditorModel &model() const { return *m_model; }
    /// A newer copy of the same note; the title and text being edited stay.
    void setNote(NoteRecord note) { m_model->setNote(std::move(note)); }

    QLineEdit *titleField() const { return m_title; }
    RichTextEditor *textView() const { return m_text; }

private:
    QToolButton *toolbarButton(const char *objectName, const std::string &label,
                               const char *symbol, void (*command)(QTextEdit &));

    std::unique_ptr<NoteEditorModel> m_model;
    QLineEdit *m_title = nullptr;
    RichTextEditor *m_text = nullptr;
};

} // namespace sayvelo
