// The settings window: the tab sidebar and the pane of the selected tab.
#pragma once

#include "Settings/SettingsPanes.hpp"

#include <Settings/SettingsWindowModel.hpp>

#include <QWidget>

#include <map>

class QAbstractButton;
class QVBoxLayout;

namespace sayvelo {

class SidebarRowButton;

/// A 180-pixel sidebar (an optional Back row, the title and one row per tab) beside the content
/// area, which shows the selected tab's pane, built anew at each selection. At least 760 by 560.
/// Main thread only; owned by its Qt parent. `context` must outlive it.
class SettingsRootView : public QWidget {
    Q_OBJECT
public:
    SettingsRootView(SettingsContext &context, SettingsPanes panes, SettingsWindowModel model,
                     QWidget *parent = nullptr);

    const SettingsWindowModel &model() const { return m_model; }
    void select(SettingsTab tab) { m_model.select(tab); }
    SidebarRowButton *row(SettingsTab tab) const { return m_rows.at(tab); }
    /// The Back row, or none.
    QAbstractButton *backButton() const { return m_back; }
    QWidget *currentPane() const { return m_pane; }

    QSize sizeHint() const override { return {820, 640}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showPane(SettingsTab tab);

    SettingsContext &m_context;
    SettingsPanes m_panes;
    SettingsWindowModel m_model;
    std::map<SettingsTab, SidebarRowButton *> m_rows;
    QAbstractButton *m_back = nullptr;
    QWidget *m_sidebar = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_pane = nullptr;
};

} // namespace sayvelo
