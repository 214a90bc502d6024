// The main window's sidebar.
#include "Main/MainSidebar.hpp"

#include "Main/ModeRow.hpp"
#include "Main/ProfileBlock.hpp"
#include "Main/SearchPill.hpp"
#include "Main/SidebarHeader.hpp"
#include "Main/UpdateBanner.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SidebarRowButton.hpp>
#include <DesignSystem/SidebarSectionHeader.hpp>

#include <QEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sayvelo {

namespace {
// Horizontal padding of the column's parts: narrower while collapsed.
int sidePadding(bool collapsed)
{
    // At the shell's widths this leaves 56 - 16 = 40 pixels for a collapsed part and 220 - 24 =
    // 196 for an expanded one.
    return collapsed ? 8 : 12;
}

QString toQString(std::string_view text)
{
    // The length is passed because a string_view need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// A line in the sidebar's border colour.
class SidebarDivider : public QWidget {
public:
    explicit SidebarDivider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), SayveloColor::sidebarBorder.color());
    }
};
} // namespace

// Builds the whole column once; the three apply methods later adjust these same widgets. The
// shell's model is held by reference and must outlive the sidebar, while the sidebar's own model
// is created here from the sources.
MainSidebar::MainSidebar(ShellModel &shell, SidebarSources sources, MainQueue &mainQueue,
                         ThreadPool &pool, QWidget *parent)
    : QWidget(parent), m_shell(shell),
      m_model(std::make_unique<SidebarModel>(sources, mainQueue, pool))
{
    setObjectName(QStringLiteral("mainSidebar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new SidebarHeader(this);
    // The click only changes the shell's model. The sidebar redraws itself when the change comes
    // back through the observer, so a toggle made elsewhere takes the same path.
    connect(m_header, &QAbstractButton::clicked, this, [this] { m_shell.toggleSidebar(); });
    column->addWidget(m_header);

    // The pill sits in a box of its own so that hiding the box also removes the margins around it.
    m_searchBox = new QWidget(this);
    auto *searchLayout = new QVBoxLayout(m_searchBox);
    searchLayout->setContentsMargins(12, 0, 12, 4);
    m_searchPill = new SearchPill(m_searchBox);
    connect(m_searchPill, &QAbstractButton::clicked, this, [this] { m_shell.presentSearch(); });
    searchLayout->addWidget(m_searchPill);
    column->addWidget(m_searchBox);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("sectionList"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the list follow the viewport's width, which matters as the horizontal scroll bar is
    // switched off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(list);
    m_listLayout->setSpacing(4);
    for (SidebarGroup group : kAllSidebarGroups) {
        if (group == SidebarGroup::System) {
            continue; // Settings and Account are reached through the account block.
        }
        auto *header = new SidebarSectionHeader(toQString(title(group)).toUpper(), nullptr, list);
        header->setObjectName(QStringLiteral("groupHeader-") + toQString(rawValue(group)));
        m_groupHeaders.push_back(header);
        m_listLayout->addWidget(header);
        for (SidebarSection section : kAllSidebarSections) {
            // The loop variable hides the function of the same name, hence the qualified call.
            // Sections are filtered per group, so rows appear under their header in the order of
            // kAllSidebarSections.
            if (sayvelo::group(section) != group) {
                continue;
            }
            auto *row = new SidebarRowButton(
                toQString(systemImage(section)), toQString(title(section)),
                section == m_shell.selection(), m_shell.isSidebarCollapsed(), 0, list);
            row->setObjectName(QStringLiteral("row-") + toQString(rawValue(section)));
            connect(row, &QAbstractButton::clicked, this,
                    [this, section] { m_shell.select(section); });
            // Kept for rowFor() and for the apply methods, which walk this map.
            m_rows.emplace(section, row);
            m_listLayout->addWidget(row);
        }
    }
    // Takes up the spare height, so the rows stay together at the top.
    m_listLayout->addStretch(1);
    scroll->setWidget(list);
    // The scroll area fills its content with the desktop's window colour: the sidebar's own
    // colour must show through.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    // The scroll area has the column's only stretch: it absorbs changes in height, which keeps the
    // parts below it at the foot.
    column->addWidget(scroll, 1);

    auto *dividerBox = new QWidget(this);
    auto *dividerLayout = new QVBoxLayout(dividerBox);
    dividerLayout->setContentsMargins(12, 0, 12, 0);
    dividerLayout->addWidget(new SidebarDivider(dividerBox));
    // Holds the box, not the line, so hiding it takes the side margins away as well.
    m_divider = dividerBox;
    column->addWidget(dividerBox);

    // The banner, the mode row and the account block each get a layout of their own, whose margins
    // applyCollapsed() can change separately.
    m_bannerBox = new QVBoxLayout();
    m_banner = new UpdateBanner(this);
    connect(m_banner, &QAbstractButton::clicked, this, [this] { m_model->checkForUpdates(); });
    m_bannerBox->addWidget(m_banner);
    column->addLayout(m_bannerBox);

    m_modeBox = new QVBoxLayout();
    m_modeRow = new ModeRow(this);
    connect(m_modeRow, &QAbstractButton::clicked, this, &MainSidebar::modeRowClicked);
    m_modeBox->addWidget(m_modeRow);
    column->addLayout(m_modeBox);

    m_profileBox = new QVBoxLayout();
    m_profile = new ProfileBlock(this);
    connect(m_profile, &QAbstractButton::clicked, this, &MainSidebar::profileClicked);
    m_profileBox->addWidget(m_profile);
    column->addLayout(m_profileBox);

    // Search and onboarding changes are left out, since the shell handles them.
    m_shellObserver = m_shell.addObserver([this](ShellModel::Change change) {
        if (change == ShellModel::Change::Selection) {
            applySelection();
        } else if (change == ShellModel::Change::SidebarCollapsed) {
            applyCollapsed();
        }
    });
    m_modelObserver = m_model->addObserver([this] { applyContent(); });
    // The observers report later changes, so the state that already exists is applied once by
    // hand.
    applySelection();
    applyCollapsed();
    applyContent();
}

MainSidebar::~MainSidebar()
{
    // The shell's model lives on when the settings takeover replaces the sidebar; an observer left
    // behind would call into a deleted object.
    m_shell.removeObserver(m_shellObserver);
    m_model->removeObserver(m_modelObserver);
}

// Gives null for a section without a row, such as one in the System group, so callers must check.
SidebarRowButton *MainSidebar::rowFor(SidebarSection section) const
{
    const auto found = m_rows.find(section);
    return found == m_rows.end() ? nullptr : found->second;
}

// Walks over all rows, which clears the old selection without having to remember it. A section
// without a row leaves none selected.
void MainSidebar::applySelection()
{
    for (const auto &[section, row] : m_rows) {
        row->setSelected(section == m_shell.selection());
    }
}

// Switches the parts between their two forms in one step; the width is not set here but glides
// under the shell's control.
void MainSidebar::applyCollapsed()
{
    const bool collapsed = m_shell.isSidebarCollapsed();
    const int pad = sidePadding(collapsed);
    m_header->setCollapsed(collapsed);
    m_searchBox->setVisible(!collapsed);
    // Collapsed, the search box and the group headers are hidden, so 8 pixels on top keep the
    // first row off the product header.
    m_listLayout->setContentsMargins(pad, collapsed ? 8 : 0, pad, 0);
    for (SidebarSectionHeader *header : m_groupHeaders) {
        header->setVisible(!collapsed);
    }
    for (const auto &[section, row] : m_rows) {
        row->setCollapsed(collapsed);
    }
    m_divider->setVisible(!collapsed);
    m_bannerBox->setContentsMargins(pad, collapsed ? 6 : 10, pad, 0);
    m_banner->setCollapsed(collapsed);
    m_modeBox->setContentsMargins(pad, collapsed ? 8 : 10, pad, 0);
    m_modeRow->setCollapsed(collapsed);
    // The account block is last in the column, so it alone also needs a bottom margin.
    m_profileBox->setContentsMargins(pad, pad, pad, pad);
    m_profile->setCollapsed(collapsed);
}

// Copies the model's current content into the widgets as a whole, so it does not matter which part
// changed.
void MainSidebar::applyContent()
{
    const SidebarContent &content = m_model->content();
    m_banner->setVisible(content.updateVersion.has_value());
    // Without an update the text is emptied too, so the hidden banner keeps no old version.
    m_banner->setVersion(QString::fromStdString(content.updateVersion.value_or(std::string())));
    m_modeRow->setMode(content.cloudMode, QString::fromStdString(content.modeChip));
    m_profile->setAccount(QString::fromStdString(content.initials),
                          QString::fromStdString(content.emailLine),
                          QString::fromStdString(content.statusLine));
    m_profile->setVersion(QString::fromStdString(content.appVersion));
}

void MainSidebar::paintEvent(QPaintEvent *)
{
    // This colour also shows behind the section list, whose viewport and content do not fill their
    // backgrounds.
    QPainter(this).fillRect(rect(), SayveloColor::sidebar.color());
}

void MainSidebar::showEvent(QShowEvent *event)
{
    // The base class runs first, then the model is told that the sidebar is on screen; hideEvent()
    // is the counterpart.
    QWidget::showEvent(event);
    m_model->appeared();
}

void MainSidebar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model->disappeared();
}

bool MainSidebar::event(QEvent *event)
{
    // Updates arrive without a notification of their own; a window coming back to the front
    // reads them again.
    if (event->type() == QEvent::WindowActivate) {
        // Qt sends WindowActivate to the widgets of a window when it becomes active, so no event
        // filter on the window is needed. The event still goes on to the base class.
        m_model->refresh();
    }
    return QWidget::event(event);
}

} // namespace sayvelo
