// The custom dictionary page over its model.
#include "Workspace/DictionaryPage.hpp"

#include "Settings/SettingsPane.hpp"
#include "Workspace/WorkspacePageSupport.hpp"

#include <Workspace/DictionaryModel.hpp>

#include <DesignSystem/HairlineDivider.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloPage.hpp>
#include <DesignSystem/SayveloType.hpp>
#include <DesignSystem/SectionHeader.hpp>
#include <DesignSystem/TesmarField.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds the dictionary page and keeps its widgets in step with the model. User input goes to the
// model as draft edits, adds and removals by position; the model's change callback then runs
// `refresh()`, which copies the draft, entries, budget and write error back into the widgets.
// `refresh()` calls `rebuildRows()` only when the entries differ from `m_shown`, the copy the
// current rows were built from. The widgets must exist before the callback is installed, since
// `refresh()` uses them without null checks.
void setTextColor(QLabel &label, const ColorToken &color)
{
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, color.color());
    label.setPalette(palette);
}

} // namespace

DictionaryPage::DictionaryPage(SettingsStore &settings, SettingsWorker &worker, QWidget *parent)
    : QWidget(parent), m_model(std::make_unique<DictionaryModel>(settings, worker))
{
    setObjectName("dictionaryPage");
    SayveloPage *page = addPaperPage(*this);
    page->addWidget(new SectionHeader(
        QStringLiteral("Custom Dictionary"),
        QStringLiteral("Names, jargon, and brand terms Whisper should recognise.")));

    auto *card = new SayveloCard(16);
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);

    auto *entryRow = new QHBoxLayout;
    entryRow->setSpacing(8);
    m_field = new TesmarField(TesmarField::Kind::Plain, content);
    m_field->setObjectName("dictionaryField");
    m_field->setPlaceholderText(localizedText("e.g. Quenwick"));
    m_field->setFont(SayveloType::body());
    entryRow->addWidget(m_field, 1);
    // Add is disabled through its holder, the way a container disables what it holds, so the
    // button's own enabled state stays untouched.
    m_addHolder = new QWidget(content);
    auto *holderLayout = new QHBoxLayout(m_addHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_add = new PillButton(QStringLiteral("Add"), PillButton::Style::Primary,
                           PillButton::Size::Small, m_addHolder);
    holderLayout->addWidget(m_add);
    entryRow->addWidget(m_addHolder, 0, Qt::AlignVCenter);
    stack->addLayout(entryRow);

    stack->addWidget(new HairlineDivider(HairlineDivider::Orientation::Horizontal, content));

    m_empty = SettingsPane::label(localizedText("No entries yet. Add one above."),
                                  SayveloType::caption(), SayveloColor::muted, false, content);
    m_empty->setObjectName("dictionaryEmpty");
    stack->addWidget(m_empty);
    m_rows = new QWidget(content);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    stack->addWidget(m_rows);

    m_budget = SettingsPane::label({}, SayveloType::caption(), SayveloColor::muted, false, content);
    m_budget->setObjectName("dictionaryBudget");
    stack->addWidget(m_budget);
    m_error = SettingsPane::label({}, SayveloType::caption(), SayveloColor::recording, true, content);
    m_error->setObjectName("dictionaryError");
    stack->addWidget(m_error);
    card->setContent(content);
    page->addWidget(card);

    // `textEdited` fires for typing but not for `setText()`, so the text that `refresh()` writes
    // into the field does not come back as a new draft.
    connect(m_field, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model->setDraft(text.toStdString()); });
    // Return does not pass through the Add button, so the holder's disabled state has no effect on
    // this path.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { m_model->add(); });
    connect(m_add, &PillButton::clicked, this, [this] { m_model->add(); });

    // The first `refresh()` puts the widgets in a consistent state before loading starts, and the
    // callback is already in place to receive what `load()` changes.
    m_model->setOnChanged([this] { refresh(); });
    refresh();
    m_model->load();
}

// Defined here because the header only forward-declares `DictionaryModel`, and `unique_ptr` needs
// the complete type to delete it.
DictionaryPage::~DictionaryPage() = default;

// Reads the labels rather than the model, so it reports what the rows really show.
QStringList DictionaryPage::shownEntries() const
{
    QStringList texts;
    for (const QLabel *text : m_rowTexts) {
        texts << text->text();
    }
    return texts;
}

void DictionaryPage::refresh()
{
    const auto draft = QString::fromStdString(m_model->draft());
    // Setting the text moves the cursor to the end, so it is done only on a real difference;
    // otherwise typing in the middle of a word would throw the cursor forward.
    if (m_field->text() != draft) {
        m_field->setText(draft);
    }
    m_addHolder->setEnabled(m_model->canAdd());
    // Most keystrokes change the draft alone, and skipping the rebuild then keeps the existing
    // rows and their buttons.
    if (m_shown != m_model->entries()) {
        rebuildRows();
    }
    const bool empty = m_model->entries().empty();
    m_empty->setVisible(empty);
    m_rows->setVisible(!empty);

    // The placeholder is filled after translation, so translators can move it: a budget of 120
    // reads "120 of ~800 characters used".
    m_budget->setText(localizedText("%d of ~800 characters used")
                          .replace(QStringLiteral("%d"), QString::number(m_model->budget())));
    setTextColor(*m_budget,
                 m_model->isOverBudget() ? SayveloColor::recording : SayveloColor::muted);

    const auto &error = m_model->writeError();
    m_error->setText(error ? localizedText("The dictionary could not be saved: %@")
                                 .replace(QStringLiteral("%@"), QString::fromStdString(*error))
                           : QString());
    m_error->setVisible(error.has_value());
}

void DictionaryPage::rebuildRows()
{
    // `takeAt()` hands over the layout item but not its widget, so the two are disposed of
    // separately.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        // A row goes while its own Remove is still emitting its click.
        if (QWidget *row = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            row->hide();
            row->deleteLater();
        }
        delete item;
    }
    // These pointers refer to widgets about to be deleted, so they are dropped before the new rows
    // are added. Afterwards index i means the same entry in `m_shown`, `m_removes` and
    // `m_rowTexts`.
    m_removes.clear();
    m_rowTexts.clear();
    m_shown = m_model->entries();
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        auto *row = new QWidget(m_rows);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *text = new QLabel(row);
        // Without this, an entry that looks like markup, such as "<b>x</b>", would be rendered
        // instead of shown as typed.
        text->setTextFormat(Qt::PlainText);
        text->setText(QString::fromStdString(m_shown[i]));
        text->setFont(SayveloType::body());
        layout->addWidget(text);
        layout->addStretch(1);
        auto *remove = new PillButton(QStringLiteral("Remove"), PillButton::Style::Ghost,
                                      PillButton::Size::Small, row);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
        // A position stays valid because a changed list gets new rows: after removing index 1 from
        // A, B, C, the row for C is rebuilt with position 1.
        const auto position = static_cast<std::ptrdiff_t>(i);
        connect(remove, &PillButton::clicked, this,
                [this, position] { m_model->remove(position); });
        m_rowsLayout->addWidget(row);
        // A child created under an already visible parent starts hidden.
        row->show();
        m_removes.push_back(remove);
        m_rowTexts.push_back(text);
    }
}

} // namespace sayvelo
