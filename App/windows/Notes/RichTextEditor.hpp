// The note's rich-text view: runs carry their inline intents and links as character properties.
#pragma once

#include <Notes/NoteDocument.hpp>

#include <PersistenceKit/AttributedText.hpp>

#include <QTextEdit>

#include <vector>

namespace sayvelo {

/// A text view whose characters carry the note's inline intents (emphasis, strong, code,
/// strikethrough) and link address as properties, drawn as bold, italic, monospace, struck
/// through and underlined; a paragraph may carry a heading level. Fonts are only how these
/// show: what is read back is the properties, so a pasted font carries nothing. A link without
/// text is kept as an invisible placeholder character. Rich text on, 16-pixel insets, 14-pixel
/// system font, no background of its own. Main thread only; owned by its Qt parent.
class RichTextEditor : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextEditor(QWidget *parent = nullptr);

    /// Replaces the whole text without reporting a change; clears the undo history.
    void setParagraphs(const std::vector<EditorParagraph> &paragraphs);
    /// The text as paragraphs of runs, read from the character and paragraph properties.
    std::vector<EditorParagraph> paragraphs() const;
    /// `paragraphs()` as attributed text for the Markdown writer.
    AttributedText attributedText() const { return documentText(paragraphs()); }

    /// What a paste or a drop inserts.
    void insertFromMimeDataForTesting(const QMimeData *source) { insertFromMimeData(source); }

Q_SIGNALS:
    /// The user changed the text or its formatting (typing, pasting, undo, a toolbar command).
    void textEdited();

protected:
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool m_replacing = false;
};

/// The toolbar's formatting commands; they act on any text view, as ordinary undoable edits
/// that the view reports as changes, and give the view the focus back. Main thread only.
namespace RichTextFormatter {

/// The trait values of the toolbar: italic 1, bold 2.
enum class Trait { Italic = 1, Bold = 2 };

/// Adds emphasis (italic) or strong emphasis (bold) to the selected characters; never removes
/// it. An empty selection changes nothing.
void toggleTrait(Trait trait, QTextEdit &view);

/// Makes every paragraph the selection touches (or the paragraph of the insertion point) a
/// heading of `level`, in the bold system font of 24, 20 or 17 pixels.
void applyHeading(int level, QTextEdit &view);

} // namespace RichTextFormatter
} // namespace sayvelo
