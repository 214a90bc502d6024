// One plan of the Plans pane as a card.
#pragma once

#include <Account/PlansPaneModel.hpp>

#include <QWidget>

#include <functional>

namespace sayvelo {

/// Name (with "Current" on the current plan), price and cadence, the perks with check marks, and
/// at most one button at the top trailing corner. The current plan has an accent border. Main
/// thread only; owned by its Qt parent.
class PlanCard : public QWidget {
    Q_OBJECT
public:
    PlanCard(const Plan &plan, const std::optional<PlanAction> &action, bool isWorking,
             std::function<void(PlanAction::Kind)> onAction, QWidget *parent = nullptr);

    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_current;
};

} // namespace sayvelo
