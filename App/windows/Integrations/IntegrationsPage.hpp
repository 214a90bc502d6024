// The Integrations page: calendar accounts, the tool server, updates and crash reporting.
#pragma once

#include <DesignSystem/SayveloPage.hpp>
#include <Settings/IntegrationsPageModel.hpp>

class QLabel;

namespace sayvelo {

class AppEnvironment;
class AppUpdates;
class PillButton;

/// Four cards, one per outside connection. Only the calendar card reads anything (the stored
/// accounts, read when the page is built and shown when they arrive) and only "Check for
/// Updates" acts. Main thread only; owned by its Qt parent.
class IntegrationsPage : public SayveloPage {
    Q_OBJECT
public:
    IntegrationsPage(Database &database, const AppClock &clock, ThreadPool &pool,
                     MainQueue &mainQueue, AppUpdates &updater, bool feedConfigured,
                     QWidget *parent = nullptr);

    IntegrationsPageModel &model() { return m_model; }

private:
    void showCalendar();

    IntegrationsPageModel m_model;
    QLabel *m_calendarSubtitle = nullptr;
    PillButton *m_calendarPrimary = nullptr;
    PillButton *m_calendarDisconnect = nullptr;
};

/// The page over the application's services.
QWidget *makeIntegrationsPage(AppEnvironment &env, QWidget *parent);

} // namespace sayvelo
