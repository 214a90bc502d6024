// The Integrations page's cards.
#include "Integrations/IntegrationsPage.hpp"

#include <App/AppEnvironment.hpp>
#include <Core/Clock.hpp>
#include "Settings/SettingsPane.hpp"
#include <App/AppPlatform.hpp>
#include <Updater/UpdaterController.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SectionHeader.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <functional>
#include <optional>

namespace sayvelo {

namespace {

// Labels are the settings panes' plain-text ones.
QLabel *makeLabel(const QString &value, const QFont &font, const ColorToken &color,
                  QWidget *parent = nullptr)
{
    return SettingsPane::label(value, font, color, false, parent);
}

// The title doubles as the button's object name, and `run` is what a click on it calls.
struct Action {
    QString title;
    std::function<void()> run;
};

/// One card: the symbol, the title over the subtitle, and up to two buttons.
QWidget *integrationCard(const QString &name, const QString &icon, const QString &title,
                         const QString &subtitle, std::optional<Action> primary,
                         std::optional<Action> secondary)
{
    // The card and its content start without a parent, so the caller must place the returned card
    // in a page. The object name joins the prefix and `name`, giving for example
    // "integration_calendar".
    auto *card = new SayveloCard(16);
    card->setObjectName(QStringLiteral("integration_") + name);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    auto *symbol = new QLabel;
    symbol->setFixedWidth(28);
    symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    symbol->setPixmap(SymbolIcon::pixmap(icon, 22, SayveloColor::sayveloDeep.color(),
                                         content->devicePixelRatioF()));
    row->addWidget(symbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(makeLabel(title, systemFont(15, QFont::DemiBold, FontDesign::Serif),
                               SayveloColor::ink));
    auto *sub = makeLabel(subtitle, systemFont(11), SayveloColor::muted);
    // The page's constructor finds this label again by this name, so the two strings must stay
    // equal.
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The order here is a rule: the primary button is added before the secondary one, and the
    // constructor tells the calendar card's buttons apart by that position alone. The list holds
    // pointers to the two optionals, so `*action` is the optional and `(*action)->title` reaches
    // inside it.
    for (const auto &[action, style] : {std::pair{&primary, PillButton::Style::Primary},
                                        std::pair{&secondary, PillButton::Style::Secondary}}) {
        // A missing action adds no button. The crash card passes none at all and ends up with an
        // empty button row.
        if (!*action) {
            continue;
        }
        auto *pill = new PillButton((*action)->title, style, PillButton::Size::Small);
        pill->setObjectName((*action)->title);
        // The connection keeps its own copy of `run`, so it still works after the by-value
        // `Action` parameters are gone. With the pill as context, it ends when the pill is
        // destroyed.
        QObject::connect(pill, &PillButton::clicked, pill, (*action)->run);
        buttons->addWidget(pill);
    }
    row->addLayout(buttons);
    card->setContent(content);
    return card;
}

} // namespace

// Adds the header and then the cards from top to bottom. Pointers are kept only into the calendar
// card, because the other cards' texts stay fixed once built.
IntegrationsPage::IntegrationsPage(Database &database, const AppClock &clock, ThreadPool &pool,
                                   MainQueue &mainQueue, AppUpdates &updater, bool feedConfigured,
                                   QWidget *parent)
    : SayveloPage(900, 24, parent), m_model(database, clock, pool, mainQueue)
{
    const auto text = [](const std::string &value) { return QString::fromStdString(value); };
    // An action that does nothing, for buttons that must appear but have no behaviour behind them.
    const auto nothing = [] {};
    addWidget(new SectionHeader(
        QStringLiteral("Integrations"),
        QStringLiteral("Connect calendars, expose tools to the agent, wire up updates.")));
    // Built with both buttons; until the stored accounts arrive it shows the empty state.
    auto *calendar = integrationCard(
        QStringLiteral("calendar"), QStringLiteral("calendar"), QStringLiteral("Google Calendar"),
        text(m_model.calendarSubtitle()), Action{text(m_model.calendarPrimaryTitle()), nothing},
        Action{QStringLiteral("Disconnect"), nothing});
    // These lookups rely on how `integrationCard` names the subtitle and orders the buttons. Both
    // actions were passed above, so the list has entries 0 and 1; dropping either action would put
    // `at(1)` out of range.
    m_calendarSubtitle = calendar->findChild<QLabel *>(QStringLiteral("subtitle"));
    const auto pills = calendar->findChildren<PillButton *>();
    m_calendarPrimary = pills.at(0);
    m_calendarDisconnect = pills.at(1);
    addWidget(calendar);
    // Sets the Disconnect button's visibility from the model's state at once, since the card was
    // built with both buttons showing.
    showCalendar();
    // The callback is set before `reload()`, so a change that the reload reports cannot arrive
    // while nobody is listening.
    m_model.setOnChanged([this] { showCalendar(); });
    m_model.reload();
    addWidget(integrationCard(
        QStringLiteral("mcp"), QStringLiteral("puzzlepiece.extension"),
        QStringLiteral("MCP Servers"),
        QStringLiteral("Expose Sayvelo tools to Claude Desktop / Cursor. Phase 11 (scaffold)."),
        Action{QStringLiteral("View docs"), nothing}, std::nullopt));
    // The click handler holds `updater` by reference, so that object must outlive the page. The
    // subtitle is computed once here and does not follow later changes to the feed configuration.
    addWidget(integrationCard(
        QStringLiteral("updates"), QStringLiteral("arrow.down.circle"),
        QStringLiteral("Automatic updates"),
        text(IntegrationsPageModel::updatesSubtitle(feedConfigured)),
        Action{QStringLiteral("Check for Updates"), [&updater] { updater.checkForUpdates(); }},
        std::nullopt));
    addWidget(integrationCard(QStringLiteral("crash"),
                              QStringLiteral("waveform.badge.magnifyingglass"),
                              QStringLiteral("Crash reporting"),
                              QStringLiteral("Sentry \u2014 ships on Release builds only."),
                              std::nullopt, std::nullopt));
}

// Copies the model's present state into the card. It keeps nothing between calls, so it can run
// again after any change, in any order.
void IntegrationsPage::showCalendar()
{
    m_calendarSubtitle->setText(QString::fromStdString(m_model.calendarSubtitle()));
    const QString primary = QString::fromStdString(m_model.calendarPrimaryTitle());
    m_calendarPrimary->setTitle(primary);
    // The object name follows the title, as `integrationCard` set it up, so a lookup by the
    // visible text keeps working after the title changes.
    m_calendarPrimary->setObjectName(primary);
    m_calendarDisconnect->setVisible(m_model.showsDisconnect());
}

QWidget *makeIntegrationsPage(AppEnvironment &env, QWidget *parent)
{
    // The services are passed on as references, so the environment must outlive the page. Whether
    // the feed is configured is asked afresh for each page built.
    return new IntegrationsPage(env.database(), env.clock(), env.pool(), env.mainQueue(),
                                env.updater(),
                                UpdaterController::isFeedConfigured(env.deployment()), parent);
}

} // namespace sayvelo
