// The left column of the main window.
#pragma once

#include <Shell/ShellModel.hpp>
#include <Shell/SidebarModel.hpp>

#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QBoxLayout;
class QScrollArea;

namespace sayvelo {

class ModeRow;
class ProfileBlock;
class SearchPill;
class SidebarHeader;
class SidebarRowButton;
class SidebarSectionHeader;
class UpdateBanner;

/// From top to bottom: the product header (collapses and expands the column), the search pill,
/// the Workspace and Customise sections with their headers, the update banner while an update
/// is available, the Cloud/Local mode row and the account block. It fills the width the shell
/// gives it; the shell's model holds the selection and the collapsed flag, the sidebar's own
/// model the account texts. The mode row and the account block only announce their clicks.
/// Main thread only; owned by its Qt parent.
class MainSidebar : public QWidget {
    Q_OBJECT
public:
    MainSidebar(ShellModel &shell, SidebarSources sources, MainQueue &mainQueue, ThreadPool &pool,
                QWidget *parent = nullptr);
    ~MainSidebar() override;

    SidebarModel &model() { return *m_model; }
    SidebarRowButton *rowFor(SidebarSection section) const;

Q_SIGNALS:
    void modeRowClicked();
    void profileClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyCollapsed();
    void applySelection();
    void applyContent();

    ShellModel &m_shell;
    std::unique_ptr<SidebarModel> m_model;
    SidebarHeader *m_header = nullptr;
    SearchPill *m_searchPill = nullptr;
    QWidget *m_searchBox = nullptr;
    QBoxLayout *m_listLayout = nullptr;
    std::vector<SidebarSectionHeader *> m_groupHeaders;
    std::map<SidebarSection, SidebarRowButton *> m_rows;
    QWidget *m_divider = nullptr;
    QBoxLayout *m_bannerBox = nullptr;
    UpdateBanner *m_banner = nullptr;
    QBoxLayout *m_modeBox = nullptr;
    ModeRow *m_modeRow = nullptr;
    QBoxLayout *m_profileBox = nullptr;
    ProfileBlock *m_profile = nullptr;
    ShellModel::ObserverId m_shellObserver = 0;
    SidebarModel::ObserverId m_modelObserver = 0;
};

} // namespace sayvelo
