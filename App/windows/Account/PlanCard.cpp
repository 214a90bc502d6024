// Laying out and painting a plan card.
#include "Account/PlanCard.hpp"

#include <Settings/SettingsPane.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/Shadow.hpp>
#include <DesignSystem/ShadowPainter.hpp>
#include <DesignSystem/Shapes.hpp>
#include <DesignSystem/StatusBadge.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

namespace {
// Turns one plan into a card that does not change afterwards: the constructor copies the plan's
// texts into labels and keeps just the current flag, which paintEvent uses for the outline. There
// is no refresh, so a new plan or working state needs a new card. Layout and painting share
// kShadowRoom: the margins add it and the painted card is inset by it, which keeps the content 16
// pixels from the visible edge.
constexpr double kRadius = 14;
// Room for the card's shadow inside the widget.
constexpr int kShadowRoom = 2;

QString qt(const std::string &text)
{
    return QString::fromStdString(text);
}
} // namespace

PlanCard::PlanCard(const Plan &plan, const std::optional<PlanAction> &action, bool isWorking,
                   std::function<void(PlanAction::Kind)> onAction, QWidget *parent)
    : QWidget(parent), m_current(plan.isCurrent)
{
    setObjectName(QStringLiteral("plan-") + qt(plan.id));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16 + kShadowRoom, 16 + kShadowRoom, 16 + kShadowRoom, 16 + kShadowRoom);
    row->setSpacing(16);

    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    // The labels are made without a parent; they become children of this card once their nested
    // layouts are joined to the row installed on it.
    nameRow->addWidget(SettingsPane::label(qt(plan.name), systemFont(17, QFont::DemiBold),
                                           SayveloColor::ink),
                       0, Qt::AlignBaseline);
    if (plan.isCurrent) {
        auto *badge = new StatusBadge(QStringLiteral("Current"), StatusBadge::Tone::Positive);
        badge->setObjectName(QStringLiteral("currentBadge"));
        nameRow->addWidget(badge, 0, Qt::AlignVCenter);
    }
    nameRow->addStretch(1);
    column->addLayout(nameRow);

    auto *priceRow = new QHBoxLayout;
    priceRow->setSpacing(6);
    // Price and cadence differ in size, 22 against 11, so they are aligned on the baseline to read
    // as one line.
    priceRow->addWidget(SettingsPane::label(qt(plan.price), systemFont(22, QFont::Bold),
                                            SayveloColor::ink),
                        0, Qt::AlignBaseline);
    priceRow->addWidget(SettingsPane::label(qt(plan.cadence), systemFont(11),
                                            SayveloColor::mutedSoft),
                        0, Qt::AlignBaseline);
    priceRow->addStretch(1);
    column->addLayout(priceRow);

    auto *perks = new QVBoxLayout;
    perks->setSpacing(4);
    for (const std::string &perk : plan.perks) {
        auto *perkRow = new QHBoxLayout;
        perkRow->setSpacing(6);
        auto *check = new QLabel;
        check->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark"), 11,
                                            SayveloColor::accent.color(), devicePixelRatioF()));
        perkRow->addWidget(check, 0, Qt::AlignTop);
        perkRow->addWidget(SettingsPane::label(qt(perk), systemFont(11), SayveloColor::ink, true),
                           1);
        perks->addLayout(perkRow);
    }
    column->addLayout(perks);
    row->addLayout(column, 1);

    // Without an action no button is made and the text column takes the whole width.
    if (action) {
        auto *button = new PillButton(qt(action->label),
                                      plan.isCurrent ? PillButton::Style::Secondary
                                                     : PillButton::Style::Primary,
                                      PillButton::Size::Small);
        button->setObjectName(QStringLiteral("planAction"));
        // Fixed for this card's lifetime; the owner enables the button again by building a new
        // card.
        button->setEnabled(!isWorking);
        // Callback and kind are captured by value, because the constructor's reference to the
        // action may be gone when the click comes. The callback must not be empty: calling an
        // empty std::function throws.
        connect(button, &QAbstractButton::clicked, this,
                [onAction, kind = action->kind] { onAction(kind); });
        row->addWidget(button, 0, Qt::AlignTop);
    }
}

void PlanCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A widget 400 pixels wide gets a card from 2 to 398, with the shadow painted around it.
    const QRectF card = QRectF(rect()).adjusted(kShadowRoom, kShadowRoom, -kShadowRoom, -kShadowRoom);
    paintShadow(painter, card, kRadius, shadowCard());
    const QPainterPath shape = continuousRoundedRect(card, kRadius);
    painter.fillPath(shape, SayveloColor::paperElevated.color());
    // The outline is inset by half its width, 0.75 for the current plan and 0.5 otherwise, so its
    // outer side meets the card's edge instead of spilling into the shadow.
    const double width = m_current ? 1.5 : 1;
    painter.setPen(QPen(m_current ? SayveloColor::accent.color() : SayveloColor::hairline.color(),
                        width));
    painter.drawPath(continuousRoundedRect(card.adjusted(width / 2, width / 2, -width / 2, -width / 2),
                                           kRadius));
}

} // namespace sayvelo
