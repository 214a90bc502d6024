// Layout of the note editor and its wiring to the model.
#include "Notes/NoteEditorView.hpp"

#include "Notes/RichTextEditor.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/GlassSurface.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <LocalizationKit/L10n.hpp>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <string_view>

namespace sayvelo {

// Lays out a header card with the title and formatting buttons above the rich text, and ties the
// fields to a model built for this one note. The constructor lets the model load, copies its title
// and paragraphs into the fields, and only then connects their edit signals; that order keeps
// opening a note from handing anything back to the model. From then on data runs the other way,
// from an edit in a field to the model. The buttons do not touch the model themselves: each runs
// its command on the text view that has the keyboard focus.
NoteEditorView::NoteEditorView(NoteRecord note, std::shared_ptr<NoteSaves> saves,
                               NoteSaves::Done onChange, QWidget *parent)
    : QWidget(parent),
      m_model(std::make_unique<NoteEditorModel>(std::move(note), std::move(saves),
                                                std::move(onChange)))
{
    setObjectName("noteEditor");
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *card = new GlassSurface(GlassStyle::Whisper, 16, this);
    card->setObjectName("noteHeaderCard");
    auto *cardContent = new QWidget;
    auto *cardLayout = new QVBoxLayout(cardContent);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(8);

    m_title = new QLineEdit(cardContent);
    m_title->setObjectName("noteTitle");
    m_title->setFrame(false);
    m_title->setPlaceholderText(QString::fromStdString(L10n::Notes::untitled()));
    m_title->setFont(systemFont(20, QFont::DemiBold, FontDesign::Serif));
    // The palette sets the colours of the typed text and the placeholder, while its transparent
    // base and the style sheet below keep the field from painting over the glass card.
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::Base, Qt::transparent);
    titlePalette.setColor(QPalette::Text, SayveloColor::ink.color());
    titlePalette.setColor(QPalette::PlaceholderText, SayveloColor::mutedSoft.color());
    m_title->setPalette(titlePalette);
    m_title->setStyleSheet("QLineEdit { background: transparent; border: none; }");
    cardLayout->addWidget(m_title);

    auto *toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    using namespace RichTextFormatter;
    // The command lambdas capture nothing, which lets them convert to the plain function pointer
    // that `toolbarButton` takes. One that captured `this` or a local would not compile here.
    toolbar->addWidget(toolbarButton("toolbarBold", L10n::Notes::bold(), "bold",
                                     [](QTextEdit &view) { toggleTrait(Trait::Bold, view); }));
    toolbar->addWidget(toolbarButton("toolbarItalic", L10n::Notes::italic(), "italic",
                                     [](QTextEdit &view) { toggleTrait(Trait::Italic, view); }));
    auto *divider = new QFrame(cardContent);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(18);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, SayveloColor::hairline.color());
    divider->setPalette(dividerPalette);
    toolbar->addWidget(divider);
    toolbar->addWidget(toolbarButton("toolbarHeading1", L10n::Notes::heading1(),
                                     "textformat.size",
                                     [](QTextEdit &view) { applyHeading(1, view); }));
    toolbar->addWidget(toolbarButton("toolbarHeading2", L10n::Notes::heading2(), "textformat",
                                     [](QTextEdit &view) { applyHeading(2, view); }));
    toolbar->addWidget(toolbarButton("toolbarHeading3", L10n::Notes::heading3(),
                                     "textformat.alt",
                                     [](QTextEdit &view) { applyHeading(3, view); }));
    toolbar->addStretch(1);
    cardLayout->addLayout(toolbar);
    card->setContent(cardContent);

    auto *cardMargin = new QVBoxLayout;
    cardMargin->setContentsMargins(16, 16, 16, 16);
    cardMargin->addWidget(card);
    stack->addLayout(cardMargin);

    m_text = new RichTextEditor(this);
    // With stretch 1 against the header's 0, the text takes the height that is left when the
    // window grows, and the card keeps its own.
    stack->addWidget(m_text, 1);

    // Loading comes before the two reads below, which take what the model holds at that moment.
    m_model->load();
    m_title->setText(QString::fromStdString(m_model->title()));
    m_text->setParagraphs(m_model->paragraphs());

    // Only the user's edits count; setting the fields above is no change.
    connect(m_title, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model->setTitle(text.toStdString()); });
    // The whole attributed text is handed over on an edit, not a difference, so the model's
    // content is replaced rather than patched.
    connect(m_text, &RichTextEditor::textEdited, this,
            [this] { m_model->setContent(m_text->attributedText()); });
}

NoteEditorView::~NoteEditorView() = default;

// Makes one fixed-size button and binds `command` to its click. The label serves as tooltip and
// accessible name in both forms, so an icon-only button can still be read out. The button is
// returned without a place in a layout; the caller adds it.
QToolButton *NoteEditorView::toolbarButton(const char *objectName, const std::string &label,
                                           const char *symbol, void (*command)(QTextEdit &))
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(QString::fromStdString(label));
    button->setAccessibleName(QString::fromStdString(label));
    // The theme draws the three heading symbols alike, so those buttons show their label.
    if (std::string_view(symbol).starts_with("textformat")) {
        button->setText(QString::fromStdString(label));
        button->setFont(systemFont(12, QFont::DemiBold));
    } else {
        // The pixmap is drawn for the screen's pixel ratio at the time of construction, with 16 as
        // its logical size.
        button->setIcon(
            QIcon(SymbolIcon::pixmap(symbol, 16, SayveloColor::ink, devicePixelRatioF())));
        button->setIconSize(QSize(16, 16));
    }
    button->setFixedSize(32, 26);
    button->setCursor(Qt::PointingHandCursor);
    // The hairline colour is written as #AARRGGBB to keep its alpha; plain `name()` gives #RRGGBB
    // and would make the border opaque. The arguments fill %1 to %5 in order: text, background,
    // border, hover, pressed.
    button->setStyleSheet(
        QString("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                " border-radius: 6px; }"
                "QToolButton:hover { background: %4; }"
                "QToolButton:pressed { background: %5; }")
            .arg(SayveloColor::ink.color().name(),
                 SayveloColor::paperElevated.color().name(),
                 SayveloColor::hairline.color().name(QColor::HexArgb),
                 SayveloColor::tanSoft.color().name(), SayveloColor::tan.color().name()));
    // The command acts on the focused text, so the button must leave the focus where it is.
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [command] {
        // The target is looked up at click time, not when the button is made. With the focus in
        // the title, a QLineEdit, the cast gives null and the click does nothing; the same holds
        // when no widget has the focus.
        if (auto *view = qobject_cast<QTextEdit *>(QApplication::focusWidget())) {
            command(*view);
        }
    });
    return button;
}

} // namespace sayvelo
