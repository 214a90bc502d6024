// The Plans pane's group of cards and its error card.
#include "Account/PlansPane.hpp"

#include "Account/PlanCard.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace sayvelo {

// Owns the model and shows it by rebuilding: each notification runs showState, which empties two
// boxes and fills them again from the model. Their holders are added to the pane just once, so the
// cards stay above the error however often the contents change. A card's button calls the model's
// perform, and whatever that changes comes back through the observer.
PlansPane::PlansPane(CloudAccount &cloud, AuthState &authState, std::string websiteURL,
                     PlansPaneModel::OpenURL openURL, QWidget *parent)
    : SettingsPane(parent), m_model(cloud, authState, std::move(websiteURL), std::move(openURL))
{
    setObjectName(QStringLiteral("plansPane"));
    m_groupHolder = new QWidget;
    m_groupBox = new QVBoxLayout(m_groupHolder);
    m_groupBox->setContentsMargins(0, 0, 0, 0);
    addGroup(m_groupHolder);
    m_errorHolder = new QWidget;
    m_errorBox = new QVBoxLayout(m_errorHolder);
    m_errorBox->setContentsMargins(0, 0, 0, 0);
    addGroup(m_errorHolder);
    m_observer = m_model.addObserver([this] { showState(); });
    showState();
}

PlansPane::~PlansPane()
{
    // Members are destroyed after this body, so the model still exists here.
    m_model.removeObserver(m_observer);
}

void PlansPane::showState()
{
    for (QVBoxLayout *box : {m_groupBox, m_errorBox}) {
        // takeAt hands over the layout item but not its widget, so both are disposed of. The
        // widget goes through deleteLater because a card's own click can lead here through the
        // model, and deleting at once would destroy the button while it is still emitting.
        while (QLayoutItem *item = box->takeAt(0)) {
            if (item->widget()) {
                item->widget()->deleteLater();
            }
            delete item;
        }
    }
    auto *cards = new QWidget;
    auto *stack = new QVBoxLayout(cards);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    for (const Plan &plan : m_model.plans()) {
        stack->addWidget(new PlanCard(plan, PlansPaneModel::action(plan), m_model.isWorking(),
                                      [this](PlanAction::Kind kind) { m_model.perform(kind); }));
    }
    auto *group = new SettingsGroup(QStringLiteral("Plans"),
                                    QString::fromStdString(m_model.footnote()), cards);
    group->setObjectName(QStringLiteral("plansGroup"));
    m_groupBox->addWidget(group);
    // Reparenting under a visible holder does not show a widget by itself.
    group->show();

    const auto &error = m_model.errorMessage();
    // Hiding the holder, not just emptying it, keeps a blank group out of the pane.
    m_errorHolder->setVisible(error.has_value());
    if (error) {
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto *icon = new QLabel;
        // The platform's standard orange.
        icon->setPixmap(SymbolIcon::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 13,
                                           QColor(255, 149, 0), devicePixelRatioF()));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *message = label(QString::fromStdString(*error), systemFont(11), SayveloColor::ink, true);
        message->setObjectName(QStringLiteral("plansError"));
        line->addWidget(message, 1);
        auto *errorCard = card(row);
        m_errorBox->addWidget(errorCard);
        errorCard->show();
    }
}

} // namespace sayvelo
