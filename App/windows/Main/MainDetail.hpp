// The detail pane of the main window: the selected section's screen.
#pragma once

#include "Main/MainScreens.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

namespace sayvelo {

/// Shows one section at a time on the paper background: the registered screen, a progress
/// indicator until a deferred screen arrives, or the section's empty page when nothing is
/// registered; the five unfinished sections always beneath the "Coming Soon" card. Every
/// `show` builds the screen anew and deletes the previous one, so a section keeps no state once
/// left; a deferred screen delivered after its section was left is deleted unseen. Main thread
/// only; owned by its Qt parent.
class MainDetail : public QWidget {
    Q_OBJECT
public:
    MainDetail(MainScreens screens, QWidget *parent = nullptr);

    /// Replaces the shown screen with a new one for `section`.
    void show(SidebarSection section);
    std::optional<SidebarSection> section() const { return m_section; }
    /// The widget filling the pane now (the Coming Soon frame for wrapped sections).
    QWidget *current() const { return m_current; }

    /// The title and subtitle of the Coming Soon card.
    static QString comingSoonTitle();
    static QString comingSoonSubtitle();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *build(SidebarSection section);
    void place(QWidget *widget);
    void deliver(std::uint64_t generation, QWidget *screen);

    MainScreens m_screens;
    std::optional<SidebarSection> m_section;
    QPointer<QWidget> m_current;
    std::uint64_t m_generation = 0;
};

} // namespace sayvelo
