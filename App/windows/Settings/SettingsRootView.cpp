// The settings window's sidebar and content area.
#include "Settings/SettingsRootView.hpp"

#include "Settings/SettingsPane.hpp"

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SidebarRowButton.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

// Lays out a fixed sidebar beside a content area, paints the colours behind both and swaps the
// pane when the selection moves. A click on a row does not touch the view directly: it goes to
// m_model, whose selection callback marks the row and calls showPane. Panes are not kept; each
// showPane call discards the current one and asks m_panes for a new one. The width below is used
// by both the layout and paintEvent, which must agree.
constexpr int kSidebarWidth = 180;

/// The flat Back row: a chevron and "Back" in the muted sidebar colour.
class BackRow : public QPushButton {
public:
    explicit BackRow(QWidget *parent) : QPushButton(QStringLiteral("Back"), parent)
    {
        setObjectName(QStringLiteral("settingsBack"));
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(systemFont(12, QFont::Medium));
        // Rendered for the pixel ratio the widget has at construction; the icon size set next
        // matches the 11 asked for here.
        setIcon(SymbolIcon::pixmap(QStringLiteral("chevron.left"), 11,
                                   SayveloColor::sidebarForegroundMuted, devicePixelRatioF()));
        setIconSize(QSize(11, 11));
        // The colour is put in as name() gives it, #rrggbb, so any alpha in the token is dropped.
        setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; "
                                     "padding: 6px 10px; text-align: left; color: %1; }")
                          .arg(SayveloColor::sidebarForegroundMuted.color().name()));
    }
};

} // namespace

SettingsRootView::SettingsRootView(SettingsContext &context, SettingsPanes panes,
                                   SettingsWindowModel model, QWidget *parent)
    : QWidget(parent), m_context(context), m_panes(std::move(panes)), m_model(std::move(model))
{
    setObjectName(QStringLiteral("settingsRoot"));
    setMinimumSize(760, 560);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_sidebar = new QWidget(this);
    m_sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    m_sidebar->setFixedWidth(kSidebarWidth);
    auto *sidebar = new QVBoxLayout(m_sidebar);
    sidebar->setContentsMargins(0, 0, 0, 0);
    sidebar->setSpacing(4);
    // Decided once, at construction; without a Back row m_back stays null.
    if (m_model.hasBackRow()) {
        auto *backHolder = new QWidget(m_sidebar);
        auto *backLayout = new QHBoxLayout(backHolder);
        backLayout->setContentsMargins(4, 18, 4, 0);
        m_back = new BackRow(backHolder);
        backLayout->addWidget(m_back, 1);
        sidebar->addWidget(backHolder);
        connect(m_back, &QAbstractButton::clicked, this, [this] { m_model.back(); });
    }
    auto *titleHolder = new QWidget(m_sidebar);
    auto *titleLayout = new QVBoxLayout(titleHolder);
    // The Back row already brings 18 pixels above itself, so the title then needs only 8; alone it
    // takes 24.
    titleLayout->setContentsMargins(14, m_model.hasBackRow() ? 8 : 24, 14, 16);
    auto *title = SettingsPane::label(QStringLiteral("Settings"),
                                      systemFont(20, QFont::DemiBold, FontDesign::Serif),
                                      SayveloColor::sidebarForeground, false, titleHolder);
    title->setObjectName(QStringLiteral("settingsTitle"));
    titleLayout->addWidget(title);
    sidebar->addWidget(titleHolder);

    auto *scroll = new QScrollArea(m_sidebar);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rowsHolder = new QWidget;
    auto *rows = new QVBoxLayout(rowsHolder);
    rows->setContentsMargins(10, 0, 10, 0);
    rows->setSpacing(2);
    // The rows are built once with their starting mark; later selections only change that mark
    // through m_rows.
    for (const auto &row : m_model.rows()) {
        auto *button = new SidebarRowButton(QString::fromStdString(row.symbol),
                                            QString::fromStdString(row.title), row.isSelected,
                                            false, 0, rowsHolder);
        button->setObjectName(QStringLiteral("settingsTab_") +
                              QString::fromUtf8(SettingsTabs::rawValue(row.tab).data(),
                                                qsizetype(SettingsTabs::rawValue(row.tab).size())));
        // Copied for the click handler, because `row` is a reference that ends with the loop.
        const SettingsTab tab = row.tab;
        connect(button, &QAbstractButton::clicked, this, [this, tab] { m_model.select(tab); });
        rows->addWidget(button);
        m_rows[tab] = button;
    }
    rows->addStretch(1);
    scroll->setWidget(rowsHolder);
    // The scroll area fills what it holds; the sidebar's colour must show through.
    rowsHolder->setAutoFillBackground(false);
    sidebar->addWidget(scroll, 1);
    layout->addWidget(m_sidebar);
    // Leaves free the one-pixel column where paintEvent draws the divider, so the content starts
    // at x = 181.
    layout->addSpacing(1);

    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("settingsContent"));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 1);

    // One pass over all rows both clears the old mark and sets the new one, with no need to
    // remember the previous tab.
    m_model.setOnSelectionChanged([this](SettingsTab tab) {
        for (auto &[rowTab, button] : m_rows) {
            button->setSelected(rowTab == tab);
        }
        showPane(tab);
    });
    // Shows the starting tab's pane directly; its row was already marked when the rows were built.
    showPane(m_model.selection());
}

void SettingsRootView::showPane(SettingsTab tab)
{
    // Null on the first call. Hiding comes first because deleteLater leaves the old pane alive
    // until the event loop runs, and it would otherwise share the area with the new one.
    if (m_pane) {
        m_pane->hide();
        m_pane->deleteLater();
        m_pane = nullptr;
    }
    auto *parent = m_contentLayout->parentWidget();
    const auto *factory = m_panes.pane(tab);
    // Either way the new pane's parent is the content widget, which owns it if the view is
    // destroyed before another selection.
    m_pane = factory ? (*factory)(m_context, parent) : new SettingsPane(parent);
    m_pane->setObjectName(QStringLiteral("settingsPane_") +
                          QString::fromUtf8(SettingsTabs::rawValue(tab).data(),
                                            qsizetype(SettingsTabs::rawValue(tab).size())));
    m_contentLayout->addWidget(m_pane);
    // A widget added to a parent that is already visible stays hidden until it is shown.
    m_pane->show();
}

void SettingsRootView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // At a width of 760 the sidebar fills x 0 to 179, the divider is at 180 and the paper takes
    // the remaining 579 pixels from 181. The scroll areas do not fill their own backgrounds, so
    // these colours show through them.
    const int divider = kSidebarWidth;
    painter.fillRect(QRect(0, 0, divider, height()), SayveloColor::sidebar.color());
    painter.fillRect(QRect(divider, 0, 1, height()), SayveloColor::sidebarBorder.color());
    painter.fillRect(QRect(divider + 1, 0, width() - divider - 1, height()),
                     SayveloColor::paper.color());
}

} // namespace sayvelo
