// The root view of a main window: sidebar and detail pane in a card, or the settings takeover.
#pragma once

#include "Main/MainScreens.hpp"

#include <Shell/ShellModel.hpp>
#include <Shell/SidebarModel.hpp>

#include <QPointer>
#include <QWidget>

#include <memory>

class QDialog;
class QHBoxLayout;

namespace sayvelo {

class AppEnvironment;
class MainDetail;
class MainSidebar;
class Transition;

/// The services a main window's shell reads, gathered from the environment or from a test.
struct ShellContext {
    MainQueue &mainQueue;
    ThreadPool &pool;
    SettingsStore &settings;
    AuthState &authState;
    CloudAccount &cloud;
    AppUpdates &updater;
    /// None when no sync backend is configured (the status line then reads "Offline").
    SyncStatusFeed *syncStatus = nullptr;
    /// Records where the search sheet navigated.
    ShellModel::NavigationRecorder recordNavigation;

    /// The environment's services; the sync status comes from its sync engine when that engine
    /// offers a status feed.
    static ShellContext from(AppEnvironment &env);
};

/// Paper fills the window; on it, inset 6 pixels, a rounded card with a hairline border and a
/// floating shadow holds the sidebar (220 pixels wide, 56 collapsed, the change gliding over
/// 0.25 s) beside the detail pane, or, while Settings or Account is selected, the settings
/// takeover in their place. It presents the search sheet and, on the first run, the onboarding
/// sheet as window-modal dialogs. No smaller than 900 × 600. Main thread only; owned by its
/// main window.
class MainShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kExpandedWidth = 220;
    static constexpr int kCollapsedWidth = 56;

    MainShell(ShellContext context, MainScreens screens, QWidget *parent = nullptr);
    ~MainShell() override;

    ShellModel &model() { return *m_model; }
    /// Null during the settings takeover.
    MainSidebar *sidebar() const;
    MainDetail *detail() const;
    /// Null unless the takeover shows.
    QWidget *takeover() const { return m_takeover; }
    QDialog *searchSheet() const;
    QDialog *onboardingSheet() const;

Q_SIGNALS:
    /// The sidebar's mode row was clicked.
    void modeRowClicked();
    /// The sidebar's account block was clicked.
    void profileClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onChanged(ShellModel::Change change);
    void showWorkspace();
    void showTakeover();
    void syncSearchSheet();
    void syncOnboardingSheet();
    QRect cardRect() const;

    ShellContext m_context;
    MainScreens m_screens;
    std::unique_ptr<ShellModel> m_model;
    QWidget *m_card = nullptr;
    QHBoxLayout *m_cardLayout = nullptr;
    QWidget *m_cardFrame = nullptr;
    QPointer<MainSidebar> m_sidebar;
    QPointer<MainDetail> m_detail;
    QPointer<QWidget> m_takeover;
    QPointer<QDialog> m_searchSheet;
    QPointer<QDialog> m_onboardingSheet;
    Transition *m_sidebarWidth = nullptr;
    ShellModel::ObserverId m_observer = 0;
};

} // namespace sayvelo
