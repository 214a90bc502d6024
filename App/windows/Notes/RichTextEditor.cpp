// Runs to character formats and back, and the two toolbar commands.
#include "Notes/RichTextEditor.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QMimeData>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <cstdint>

namespace sayvelo {
namespace {

// Turns the paragraphs and runs of a note into a text document and reads them back. Intent bits,
// link address, placeholder mark and heading level travel as custom format properties, and the
// fonts and colours derived from them by formatFor are never read back. Loading replaces the
// document with change reports held back by m_replacing; reading walks its blocks and fragments.
// The two toolbar commands rebuild formats through reformat, which swaps a whole character format
// at a time, so whatever must survive an edit has to be put into the new format.
constexpr int kIntentProperty = QTextFormat::UserProperty + 1;
// Set only on linked characters, so its absence means no link. The ids here must stay distinct, as
// a format holds one value per id.
constexpr int kLinkProperty = QTextFormat::UserProperty + 2;
constexpr int kPlaceholderProperty = QTextFormat::UserProperty + 3;
// Goes on the paragraph's block format, unlike the three above, which go on characters; an empty
// paragraph can therefore still be a heading.
constexpr int kHeadingProperty = QTextFormat::UserProperty + 4;
constexpr double kBodySize = 14;
// Stands for a link without text: it has no width, and only characters marked as placeholders
// are read as one, so a typed zero-width space stays text.
constexpr char16_t kPlaceholder = u'\u200B';

using Intent = InlinePresentationIntent;

QString toQt(const std::string &text) { return QString::fromStdString(text); }

// A missing property reads as 0, so characters that never went through formatFor carry no intent
// bits.
Intent intentOf(const QTextCharFormat &format)
{
    return static_cast<Intent>(static_cast<std::uint32_t>(format.intProperty(kIntentProperty)));
}

// How a run looks, from what it carries; the heading's size wins over the body size.
QTextCharFormat formatFor(Intent intent, const std::optional<std::string> &link,
                          std::optional<int> heading)
{
    QTextCharFormat format;
    const bool code = contains(intent, Intent::Code);
    // A heading is drawn bold without gaining the strong intent: only the bits in kIntentProperty
    // are read back, so the heading's weight does not turn into strong emphasis.
    QFont font = systemFont(heading ? headingPointSize(*heading) : kBodySize,
                            heading || contains(intent, Intent::StronglyEmphasized) ? QFont::Bold
                                                                                    : QFont::Normal,
                            code ? FontDesign::Monospaced : FontDesign::Default);
    font.setItalic(contains(intent, Intent::Emphasized));
    font.setStrikeOut(contains(intent, Intent::Strikethrough));
    format.setFont(font);
    format.setProperty(kIntentProperty, static_cast<int>(intent));
    if (link) {
        // linkOf reads this copy of the address; the anchor, underline and colour below are only
        // for show.
        format.setProperty(kLinkProperty, toQt(*link));
        format.setAnchor(true);
        format.setAnchorHref(toQt(*link));
        format.setFontUnderline(true);
        format.setForeground(SayveloColor::sayveloDeep.color());
    } else {
        format.setForeground(SayveloColor::ink.color());
    }
    return format;
}

// Tells a missing link from an empty address: with the property present but empty, the result is
// an empty string, not nullopt.
std::optional<std::string> linkOf(const QTextCharFormat &format)
{
    if (!format.hasProperty(kLinkProperty)) {
        return std::nullopt;
    }
    return format.stringProperty(kLinkProperty).toStdString();
}

std::optional<int> headingOf(const QTextBlock &block)
{
    const QTextBlockFormat format = block.blockFormat();
    // intProperty would give 0 for a missing level, so presence is tested first.
    if (!format.hasProperty(kHeadingProperty)) {
        return std::nullopt;
    }
    return format.intProperty(kHeadingProperty);
}

// Gives every stretch of [start, end) a new format computed from its old one.
template <typename Change>
void reformat(QTextDocument &document, int start, int end, Change change)
{
    QTextCursor cursor(&document);
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // Characters of one fragment share one format, so the change is worked out once per
        // fragment and the differences between fragments are kept.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Cuts the fragment to the range: for a range of 3 to 10 and a fragment at 0 with
            // length 5, characters 3 and 4 are changed. A fragment outside the range gives from >=
            // to and is skipped.
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to) {
                continue;
            }
            cursor.setPosition(from);
            cursor.setPosition(to, QTextCursor::KeepAnchor);
            // Replaces the old format instead of merging into it, so a property that the callback
            // leaves out is lost.
            cursor.setCharFormat(change(fragment.charFormat(), headingOf(block)));
        }
    }
}

} // namespace

RichTextEditor::RichTextEditor(QWidget *parent) : QTextEdit(parent)
{
    setObjectName("noteText");
    setAcceptRichText(true);
    setReadOnly(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(16);
    setFont(systemFont(kBodySize));
    // Whatever lies behind shows through.
    viewport()->setAutoFillBackground(false);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, SayveloColor::ink.color());
    setPalette(palette);
    // Gives the first typed characters the body look and the intent property even when
    // setParagraphs was not called.
    setCurrentCharFormat(formatFor(Intent::None, std::nullopt, std::nullopt));
    connect(this, &QTextEdit::textChanged, this, [this] {
        // textChanged also fires for changes made by code; the flag lets setParagraphs work
        // without reporting an edit.
        if (!m_replacing) {
            Q_EMIT textEdited();
        }
    });
}

void RichTextEditor::setParagraphs(const std::vector<EditorParagraph> &paragraphs)
{
    // Raised before the clear and lowered as the last step, since the calls in between can all
    // emit textChanged.
    m_replacing = true;
    QTextDocument *doc = document();
    doc->clear();
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    bool first = true;
    for (const EditorParagraph &paragraph : paragraphs) {
        QTextBlockFormat blockFormat;
        if (paragraph.headerLevel) {
            blockFormat.setProperty(kHeadingProperty, *paragraph.headerLevel);
        }
        // A cleared document still has one empty block. The first paragraph takes it over;
        // inserting a block there would leave an empty line on top.
        if (first) {
            cursor.setBlockFormat(blockFormat);
            first = false;
        } else {
            cursor.insertBlock(blockFormat,
                               formatFor(Intent::None, std::nullopt, paragraph.headerLevel));
        }
        for (const AttributedRun &run : paragraph.runs) {
            QTextCharFormat format = formatFor(run.inlineIntent, run.link, paragraph.headerLevel);
            if (run.text.empty()) {
                format.setProperty(kPlaceholderProperty, true);
                // A run without text would leave no character to hold its link and intents, so a
                // marked placeholder is inserted in its place.
                cursor.insertText(QString(QChar(kPlaceholder)), format);
            } else {
                cursor.insertText(toQt(run.text), format);
            }
        }
    }
    cursor.endEditBlock();
    // Keeps undo from bringing back the previous content.
    doc->clearUndoRedoStacks();
    moveCursor(QTextCursor::Start);
    setCurrentCharFormat(formatFor(Intent::None, std::nullopt, std::nullopt));
    m_replacing = false;
}

// Walks blocks in document order and makes one run per fragment, more where placeholders split it.
// An empty block gives a paragraph without runs, so blank lines survive.
std::vector<EditorParagraph> RichTextEditor::paragraphs() const
{
    std::vector<EditorParagraph> result;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        EditorParagraph paragraph;
        paragraph.headerLevel = headingOf(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            const Intent intent = intentOf(format);
            const auto link = linkOf(format);
            QString text = fragment.text();
            // A soft line break (Shift+Return) is a line break in the stored text.
            text.replace(QChar::LineSeparator, QChar('\n'));
            // Neighbouring characters with equal formats share a fragment, so a marked one may
            // hold text and several placeholders. "ab", placeholder, "cd" gives the runs "ab", ""
            // and "cd"; the last stretch is left in text for the push below.
            if (format.boolProperty(kPlaceholderProperty)) {
                QString rest;
                for (const QChar character : text) {
                    if (character == QChar(kPlaceholder)) {
                        if (!rest.isEmpty()) {
                            paragraph.runs.push_back({rest.toStdString(), intent, link, {}});
                            rest.clear();
                        }
                        paragraph.runs.push_back({"", intent, link, {}});
                    } else {
                        rest += character;
                    }
                }
                text = rest;
            }
            if (!text.isEmpty()) {
                paragraph.runs.push_back({text.toStdString(), intent, link, {}});
            }
        }
        result.push_back(std::move(paragraph));
    }
    return result;
}

void RichTextEditor::insertFromMimeData(const QMimeData *source)
{
    // Foreign formatting would look like emphasis here and vanish on save; pasted text takes
    // the formatting of where it lands instead.
    if (source->hasText()) {
        // Replaces a selection, if there is one. Data without text, such as a bare image, inserts
        // nothing.
        textCursor().insertText(source->text());
    }
}

namespace RichTextFormatter {

// Adds the intent bit to what each selected character already carries. Italic text made bold ends
// with both bits, and a second call changes no intent.
void toggleTrait(Trait trait, QTextEdit &view)
{
    QTextCursor selection = view.textCursor();
    if (!selection.hasSelection()) {
        return;
    }
    const Intent added =
        trait == Trait::Bold ? Intent::StronglyEmphasized : Intent::Emphasized;
    // The edit block belongs to the document, so the changes reformat makes with its own cursor
    // are undone in one step.
    QTextCursor edit(view.document());
    edit.beginEditBlock();
    reformat(*view.document(), selection.selectionStart(), selection.selectionEnd(),
             [added](const QTextCharFormat &old, std::optional<int> heading) {
                 QTextCharFormat format = formatFor(intentOf(old) | added, linkOf(old), heading);
                 // formatFor knows nothing of placeholders; without the mark, the invisible
                 // character would be read back as text.
                 if (old.boolProperty(kPlaceholderProperty)) {
                     format.setProperty(kPlaceholderProperty, true);
                 }
                 return format;
             });
    edit.endEditBlock();
    view.setFocus(Qt::OtherFocusReason);
}

// Marks the touched paragraphs first, then restyles their characters. Intents and links stay, and
// calling it again with another level replaces the old one.
void applyHeading(int level, QTextEdit &view)
{
    QTextDocument &document = *view.document();
    const QTextCursor selection = view.textCursor();
    // Without a selection both ends are the insertion point, so first and last are the same
    // paragraph.
    const QTextBlock first = document.findBlock(selection.selectionStart());
    const QTextBlock last = document.findBlock(selection.selectionEnd());
    QTextCursor edit(&document);
    edit.beginEditBlock();
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        // Starts from the block's present format, so its other properties are kept.
        QTextBlockFormat blockFormat = block.blockFormat();
        blockFormat.setProperty(kHeadingProperty, level);
        cursor.setBlockFormat(blockFormat);
        if (block == last) {
            break;
        }
    }
    const int start = first.position();
    // A block's length counts its separator. A last block at 10 with length 6 ends the range at
    // 15, which covers characters 10 to 14.
    const int end = last.position() + last.length() - 1;
    reformat(document, start, end, [level](const QTextCharFormat &old, std::optional<int>) {
        QTextCharFormat format = formatFor(intentOf(old), linkOf(old), level);
        if (old.boolProperty(kPlaceholderProperty)) {
            format.setProperty(kPlaceholderProperty, true);
        }
        return format;
    });
    edit.endEditBlock();
    // Typing on in the heading keeps its look.
    if (!view.textCursor().hasSelection()) {
        QTextCharFormat typing = view.currentCharFormat();
        typing.setFont(formatFor(intentOf(typing), linkOf(typing), level).font());
        view.setCurrentCharFormat(typing);
    }
    view.setFocus(Qt::OtherFocusReason);
}

} // namespace RichTextFormatter
} // namespace sayvelo
