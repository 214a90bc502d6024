// The Models page's sections, rows and controls.
#include "Models/ModelsPage.hpp"

#include <App/AppEnvironment.hpp>
#include "Settings/SettingsPane.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SectionHeader.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Builds the Models page once, then keeps it current by rewriting its cards. The constructor makes
// a card per catalogue entry in two sections and files its controls, detail line and chip under
// the card's id. showValues runs at the end of building and again whenever m_model reports a
// change; it sets the message and hands each catalogue card to showRow, which rebuilds the buttons
// from the model's state. Clicks only call m_model; they do not touch the widgets themselves.
QString text(const std::string &value) { return QString::fromStdString(value); }

// Labels are the settings panes' plain-text ones.
QLabel *makeLabel(const QString &value, const QFont &font, const ColorToken &color,
                  QWidget *parent = nullptr)
{
    return SettingsPane::label(value, font, color, false, parent);
}

/// A thin rounded bar filled to the download's fraction.
class ProgressLine final : public QWidget {
public:
    // The fraction is fixed for the widget's life; showRow makes a new bar for each change of
    // progress.
    ProgressLine(double fraction, QWidget *parent) : QWidget(parent), m_fraction(fraction)
    {
        setFixedSize(120, 6);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(SayveloColor::tan.color());
        painter.drawRoundedRect(rect(), 3, 3);
        // A fraction outside 0 to 1 is clamped so the fill stays within the track.
        const double done = std::clamp(m_fraction, 0.0, 1.0) * width();
        if (done > 0) {
            painter.setBrush(SayveloColor::sayveloDeep.color());
            // At least 6 pixels wide, twice the corner radius, so a small start keeps its round
            // ends: 0.02 gives 2.4 pixels but is drawn as 6, while 0.5 gives 60.
            painter.drawRoundedRect(QRectF(0, 0, std::max(done, 6.0), height()), 3, 3);
        }
    }

private:
    double m_fraction;
};

/// The "ACTIVE" capsule.
QLabel *activeChip(QWidget *parent)
{
    auto *chip = makeLabel(QStringLiteral("ACTIVE"), systemFont(11), SayveloColor::paper, parent);
    QFont font = chip->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    chip->setFont(font);
    chip->setObjectName(QStringLiteral("activeChip"));
    chip->setContentsMargins(6, 2, 6, 2);
    chip->setAutoFillBackground(false);
    chip->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;")
                            .arg(SayveloColor::sayveloDeep.color().name()));
    return chip;
}

void clear(QWidget *holder)
{
    // Direct children only, since deleting a child also deletes its own children and a recursive
    // list would then hold dead pointers. The holder's layout is not a widget, so it survives and
    // can be filled again.
    for (auto *child : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        delete child;
    }
}

} // namespace

// m_ownWorker is declared before m_model, so it exists when the model is given a reference to it
// and is destroyed after the model. Swapping the two members would break that.
ModelsPage::ModelsPage(SettingsStore &settings, MainQueue &mainQueue, ModelDownloader &downloader,
                       SettingsWorker *worker, QWidget *parent)
    : SayveloPage(900, 24, parent),
      m_ownWorker(worker ? nullptr : std::make_unique<SettingsWorker>(mainQueue)),
      m_model(settings, worker ? *worker : *m_ownWorker, downloader)
{
    addWidget(new SectionHeader(
        QStringLiteral("Models"),
        QStringLiteral("Download transcription + local-LLM models. Runs offline when picked in "
                       "Settings.")));
    m_message = makeLabel(QString(), systemFont(11), SayveloColor::recording);
    m_message->setObjectName(QStringLiteral("modelsMessage"));
    m_message->setWordWrap(true);
    // Stays hidden until showValues finds a message to show.
    m_message->hide();
    addWidget(m_message);

    for (const auto &[title, kind] :
         {std::pair{"Transcription", ModelCard::Kind::Transcription},
          std::pair{"Local LLMs", ModelCard::Kind::LLM}}) {
        auto *section = new QWidget;
        auto *stack = new QVBoxLayout(section);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(12);
        stack->addWidget(makeLabel(QString::fromUtf8(title),
                                   systemFont(15, QFont::DemiBold, FontDesign::Serif),
                                   SayveloColor::ink));
        for (const auto &card : modelCatalogue()) {
            // Each section takes its own kind from the one catalogue, in catalogue order. A card
            // of a third kind would enter none of the maps, and the at() calls in showRow would
            // throw for it.
            if (card.kind != kind) {
                continue;
            }
            auto *surface = new SayveloCard(12);
            auto *content = new QWidget;
            auto *row = new QHBoxLayout(content);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(12);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *nameLine = new QHBoxLayout;
            nameLine->setSpacing(8);
            nameLine->addWidget(makeLabel(text(card.id), systemFont(13, QFont::DemiBold),
                                          SayveloColor::ink));
            // Made for every card; showRow decides which one is visible, so a change of the active
            // model needs no new widgets.
            auto *chip = activeChip(content);
            nameLine->addWidget(chip);
            nameLine->addStretch(1);
            texts->addLayout(nameLine);
            auto *detail = makeLabel(QString(), systemFont(11), SayveloColor::muted);
            detail->setObjectName(QStringLiteral("modelDetail_") + text(card.id));
            texts->addWidget(detail);
            row->addLayout(texts, 1);
            auto *controls = new QWidget;
            controls->setObjectName(QStringLiteral("modelControls_") + text(card.id));
            auto *controlRow = new QHBoxLayout(controls);
            controlRow->setContentsMargins(0, 0, 0, 0);
            controlRow->setSpacing(8);
            row->addWidget(controls, 0, Qt::AlignVCenter);
            surface->setContent(content);
            stack->addWidget(surface);
            // The maps span both sections, so ids must be unique across the catalogue: for a
            // duplicate, only the card built last would be updated.
            m_controls[card.id] = controls;
            m_details[card.id] = detail;
            m_chips[card.id] = chip;
        }
        addWidget(section);
    }

    // The maps must be full by now, as showRow looks up each card. The callback is set before
    // refresh so that no change reported by it is missed.
    showValues();
    m_model.setOnChanged([this] { showValues(); });
    m_model.refresh();
}

void ModelsPage::showValues()
{
    const auto &message = m_model.message();
    m_message->setVisible(message.has_value());
    m_message->setText(message ? text(*message) : QString());
    for (const auto &card : modelCatalogue()) {
        showRow(card);
    }
}

void ModelsPage::showRow(const ModelCard &card)
{
    const bool transcription = card.kind == ModelCard::Kind::Transcription;
    // Only a transcription card can be active, even if a local LLM had the same id as the active
    // model.
    const bool active = transcription && card.id == m_model.activeModel();
    const auto state = m_model.row(card.id);
    m_chips.at(card.id)->setVisible(active);
    // An installed model shows its size on disk; in other phases, or when no size text comes back,
    // the catalogue's size is used.
    const auto installedSize = state.phase == ModelRowState::Phase::Installed
                                   ? modelSizeText(state.sizeBytes)
                                   : std::nullopt;
    QString detail = text(installedSize.value_or(card.size)) + QStringLiteral(" \u00b7 ") +
                     text(card.quality);
    // A failure is shown only while the row is idle, so the text goes away once a new download is
    // running.
    if (transcription && state.phase == ModelRowState::Phase::Idle && state.failure) {
        detail += QStringLiteral(" \u00b7 Download failed: ") + text(*state.failure);
    }
    m_details.at(card.id)->setText(detail);

    QWidget *controls = m_controls.at(card.id);
    clear(controls);
    auto *layout = controls->layout();
    // Adds one button to the row. Passing nullptr as the action picks, at compile time, a disabled
    // button that serves as a plain status; anything else is connected to the click.
    const auto button = [&](const char *title, PillButton::Style style, auto action) {
        auto *pill = new PillButton(QString::fromUtf8(title), style, PillButton::Size::Small,
                                    controls);
        // The object name is the title itself, so rewording a button also changes the name it is
        // found by.
        pill->setObjectName(QString::fromUtf8(title));
        if constexpr (std::is_same_v<decltype(action), std::nullptr_t>) {
            pill->setEnabled(false);
        } else {
            connect(pill, &PillButton::clicked, this, action);
        }
        layout->addWidget(pill);
    };
    // The click handlers run long after this call, so they capture a copy of the id and not a
    // reference to the card.
    const std::string id = card.id;
    // Tested before the phase, so a local LLM shows this one button whatever its state says.
    if (!transcription) {
        button("Coming soon", PillButton::Style::Ghost, nullptr);
    } else if (state.phase == ModelRowState::Phase::Downloading) {
        layout->addWidget(new ProgressLine(state.progress, controls));
        auto *percent = makeLabel(text(modelProgressText(state.progress)), systemFont(11),
                                  SayveloColor::muted, controls);
        percent->setObjectName(QStringLiteral("progressText"));
        layout->addWidget(percent);
    } else if (state.phase == ModelRowState::Phase::Installed) {
        // The active model has nothing to switch to, yet Remove below is offered for it too.
        if (active) {
            button("In use", PillButton::Style::Ghost, nullptr);
        } else {
            button("Use", PillButton::Style::Primary, [this, id] { m_model.makeActive(id); });
        }
        button("Remove", PillButton::Style::Ghost, [this, id] { m_model.remove(id); });
    } else {
        // Also reached after a failed download, where the same button serves as the retry.
        button("Download", PillButton::Style::Secondary,
               [this, id] { m_model.startDownload(id); });
    }
}

QWidget *makeModelsPage(AppEnvironment &env, QWidget *parent)
{
    // With no worker passed, the page creates and owns one on the given main queue.
    return new ModelsPage(env.settings(), env.mainQueue(), env.modelDownloader(), nullptr,
                          parent);
}

} // namespace sayvelo
