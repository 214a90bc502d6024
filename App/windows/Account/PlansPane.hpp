// The Plans pane: Free, Pro and Team cards with their buttons, and the error card.
#pragma once

#include "Settings/SettingsPane.hpp"

#include <Account/PlansPaneModel.hpp>

class QVBoxLayout;

namespace sayvelo {

class SettingsGroup;

/// Rebuilds the cards whenever the usage record or the request state changes. Main thread only;
/// owned by the settings window.
class PlansPane : public SettingsPane {
    Q_OBJECT
public:
    PlansPane(CloudAccount &cloud, AuthState &authState, std::string websiteURL,
              PlansPaneModel::OpenURL openURL, QWidget *parent = nullptr);
    ~PlansPane() override;

    PlansPaneModel &model() { return m_model; }

private:
    void showState();

    PlansPaneModel m_model;
    PlansPaneModel::ObserverId m_observer = 0;
    QWidget *m_groupHolder = nullptr;
    QVBoxLayout *m_groupBox = nullptr;
    QWidget *m_errorHolder = nullptr;
    QVBoxLayout *m_errorBox = nullptr;
};

} // namespace sayvelo
