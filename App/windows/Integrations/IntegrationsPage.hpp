// The Integrations page: calendar accounts, the tool server, updates and crash reporting.
#pragma once

#include <DesignSystem/SayveloPage.hpp>
#include <Settings/IntegrationsPageModel.hpp>

namespace sayvelo {

class AppEnvironment;
class AppUpdates;

/// Four cards, one per outside connection. Only the calendar card reads anything (the stored
/// accounts, when built) and only "Check for Updates" acts. Main thread only; owned by its Qt
/// parent.
class IntegrationsPage : public SayveloPage {
    Q_OBJECT
public:
    IntegrationsPage(Database &database, const AppClock &clock, AppUpdates &updater,
                     bool feedConfigured, QWidget *parent = nullptr);

    IntegrationsPageModel &model() { return m_model; }

private:
    IntegrationsPageModel m_model;
};

/// The page over the application's services.
QWidget *makeIntegrationsPage(AppEnvironment &env, QWidget *parent);

} // namespace sayvelo
