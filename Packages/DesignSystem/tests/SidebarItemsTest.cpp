// Sidebar rows, section headers and nav items.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SidebarNavItem.hpp>
#include <DesignSystem/SidebarRowButton.hpp>
#include <DesignSystem/SidebarSectionHeader.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Checks sidebar rows, section headers and nav items through the values they report, such as badge
// text, size hint and colours, and through synthetic clicks. Hover colours fade in and out, so the
// tests hover, advance the animation clock by hand and only then read: 0.15 s completes the fade
// of a row, 0.12 s that of a nav item. Selecting is tested both on top of a hover and without one,
// because the two states compete for the same background.
TEST(SidebarRowButton, BadgeShowsCountsFromOne)
{
    struct Case {
        qint64 count;
        const char *text;
    };
    SidebarRowButton plain(QStringLiteral("house"), QStringLiteral("Home"));
    // The reference is a row built without a count. Counts below one must match its width exactly,
    // so a hidden badge may not leave spacing behind.
    const int widthWithoutBadge = plain.sizeHint().width();
    // Counts are written out in full, without grouping or an upper limit. 9,000,000,000 is beyond
    // the 32-bit range, so it would come out wrong if the count were narrowed to an int on the
    // way.
    for (const Case c : {Case{0, ""}, Case{-5, ""}, Case{1, "1"}, Case{1234, "1234"},
                         Case{9'000'000'000LL, "9000000000"}}) {
        SCOPED_TRACE(c.count);
        SidebarRowButton row(QStringLiteral("house"), QStringLiteral("Home"), false, false,
                             c.count);
        EXPECT_EQ(row.badgeText(), QString::fromLatin1(c.text));
        if (c.count < 1) {
            EXPECT_EQ(row.sizeHint().width(), widthWithoutBadge) << "no room kept for a badge";
        } else {
            EXPECT_GT(row.sizeHint().width(), widthWithoutBadge);
        }
    }
}

TEST(SidebarRowButton, CollapsedRowsShowOnlyTheIcon)
{
    // The second flag is the collapsed state. The count of 7 is passed as well, to show that
    // collapsing hides a badge that would otherwise be there.
    SidebarRowButton row(QStringLiteral("bubble.left.and.bubble.right"), QStringLiteral("Chat"),
                         true, true, 7);
    EXPECT_FALSE(row.isLabelShown());
    EXPECT_TRUE(row.badgeText().isEmpty());
    EXPECT_EQ(row.accessibleName(), QStringLiteral("Chat")) << "screen readers still hear the label";
    EXPECT_EQ(row.sizeHint(), QSize(36, 36));
    row.resize(64, 36);
    // The 36-wide square is centred in the 64-wide row: (64 - 36) / 2 = 14.
    EXPECT_EQ(row.backgroundRect(), QRectF(14, 0, 36, 36));
    // Expanding brings the label and the 7 back without setting them again, so a collapsed row has
    // to keep both.
    row.setCollapsed(false);
    EXPECT_TRUE(row.isLabelShown());
    EXPECT_EQ(row.badgeText(), QStringLiteral("7"));
}

TEST(SidebarRowButton, EmptyStretchTakesClicks)
{
    SidebarRowButton row(QStringLiteral("note.text"), QStringLiteral("Notes"), false, false, 3);
    // The row is made wide on purpose, so that it has a stretch holding neither icon nor label.
    row.resize(220, row.sizeHint().height());
    row.show();
    QSignalSpy clicks(&row, &QAbstractButton::clicked);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(150, row.height() / 2));
    // The outermost corner counts too: the hit area is the full rectangle of the widget.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 2);
}

TEST(SidebarRowButton, HoverFadesInAndSelectedWins)
{
    SidebarRowButton row(QStringLiteral("house"), QStringLiteral("Home"));
    EXPECT_EQ(row.backgroundColor().alpha(), 0);
    EXPECT_EQ(row.foregroundColor(), SayveloColor::sidebarForegroundMuted.color());
    test::hover(row);
    // Half of the 0.15 s fade. The target is the surface colour at opacity 0.5, so the alpha must
    // lie strictly between 0 and 0.5: the fade has started but not arrived.
    test::animationClock().advance(0.075);
    EXPECT_GT(row.backgroundColor().alphaF(), 0.0);
    EXPECT_LT(row.backgroundColor().alphaF(), 0.5);
    test::animationClock().advance(0.075);
    EXPECT_EQ(row.backgroundColor(), SayveloColor::sidebarSurface.withOpacity(0.5).color());
    EXPECT_EQ(row.foregroundColor(), SayveloColor::sidebarForeground.color());

    // The pointer is still over the row here. The full surface colour has to replace the
    // half-strength hover colour, not mix with it.
    row.setSelected(true);
    test::animationClock().advance(0.15);
    EXPECT_EQ(row.backgroundColor(), SayveloColor::sidebarSurface.color());
    EXPECT_EQ(row.foregroundColor(), SayveloColor::sidebarForeground.color());
    // Leaving must not fade a selected row. The clock runs for a whole fade, so a change would
    // have shown by the time the colour is read.
    test::hover(row, false);
    test::animationClock().advance(0.15);
    EXPECT_EQ(row.backgroundColor(), SayveloColor::sidebarSurface.color());
}

// A sidebar of each form, drawn on the sidebar colour.
TEST(SidebarItems, ScreenshotsExpandedAndCollapsed)
{
    for (bool collapsed : {false, true}) {
        QWidget sidebar;
        sidebar.setAutoFillBackground(true);
        QPalette palette = sidebar.palette();
        palette.setColor(QPalette::Window, SayveloColor::sidebar.color());
        sidebar.setPalette(palette);
        auto *stack = new QVBoxLayout(&sidebar);
        stack->setSpacing(2);
        stack->setContentsMargins(10, 0, 10, 10);
        // A collapsed sidebar has no room for the section title, so plain spacing takes its place.
        if (!collapsed)
            stack->addWidget(new SidebarSectionHeader(QStringLiteral("WORKSPACE")));
        else
            stack->addSpacing(16);
        stack->addWidget(
            new SidebarRowButton(QStringLiteral("house"), QStringLiteral("Home"), true, collapsed));
        auto *hovered = new SidebarRowButton(QStringLiteral("bubble.left.and.bubble.right"),
                                             QStringLiteral("Chat"), false, collapsed, 3);
        stack->addWidget(hovered);
        stack->addWidget(new SidebarRowButton(QStringLiteral("note.text"), QStringLiteral("Notes"),
                                              false, collapsed));
        if (!collapsed) {
            auto *plus = new QLabel;
            plus->setPixmap(SymbolIcon::pixmap(QStringLiteral("plus"), 10,
                                               SayveloColor::sidebarForegroundTertiary));
            stack->addWidget(new SidebarSectionHeader(QStringLiteral("CUSTOMISE"), plus));
        }
        stack->addWidget(new SidebarRowButton(QStringLiteral("character.book.closed"),
                                              QStringLiteral("Dictionary"), false, collapsed));
        stack->addWidget(new SidebarRowButton(QStringLiteral("shippingbox"),
                                              QStringLiteral("Models"), false, collapsed));
        stack->addStretch(1);
        // The fade is run to its end before the picture is taken, so the Chat row appears in its
        // final hover colour.
        test::hover(*hovered);
        test::animationClock().advance(0.15);
        const QSize size = collapsed ? QSize(64, 300) : QSize(220, 300);
        sidebar.resize(size);
        test::saveScreenshot(sidebar.grab().toImage(), collapsed
                                                           ? QStringLiteral("sidebar-collapsed")
                                                           : QStringLiteral("sidebar-expanded"));
        // Ends the hover and lets its fade run out while the row still exists; sidebar deletes it
        // at the end of each pass.
        test::hover(*hovered, false);
        test::animationClock().advance(0.15);
    }
}

TEST(SidebarSectionHeader, TitleVerbatimWithTrailingView)
{
    auto *trailing = new QLabel(QStringLiteral("+"));
    SidebarSectionHeader header(QStringLiteral("Workspace"), trailing);
    test::renderOnPaper(header, QSize(200, 40));
    auto *title = header.findChild<QLabel *>(QStringLiteral("sidebarSectionTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Workspace")) << "no change of case";
    EXPECT_EQ(title->x(), 4);
    // right() is the last pixel inside the view. With a width of 200 and a margin of 4 that is
    // pixel 195.
    EXPECT_EQ(trailing->geometry().right(), 200 - 4 - 1);
}

TEST(SidebarNavItem, SelectedAndHoveredLooks)
{
    SidebarNavItem item(QStringLiteral("gearshape"), QStringLiteral("Settings"));
    EXPECT_EQ(item.accessibleName(), QStringLiteral("Settings"));
    EXPECT_EQ(item.backgroundColor().alpha(), 0);
    test::hover(item);
    test::animationClock().advance(0.12);
    EXPECT_NEAR(item.backgroundColor().alphaF(), 0.08, 0.01);
    // Unlike a sidebar row, the nav item takes its text colour from the widget palette and not
    // from a SayveloColor token.
    EXPECT_EQ(item.foregroundColor(), item.palette().color(QPalette::WindowText));
    test::hover(item, false);
    test::animationClock().advance(0.12);
    // The hover has faded out by now, so the 0.18 comes from the selection alone. It is read
    // without advancing the clock, so selecting has to take effect at once.
    item.setSelected(true);
    EXPECT_NEAR(item.backgroundColor().alphaF(), 0.18, 0.01);
    item.resize(200, item.sizeHint().height());
    item.show();
    QSignalSpy clicks(&item, &QAbstractButton::clicked);
    // Ten pixels from the trailing end of a 200-wide item, to show that the whole width takes
    // clicks.
    QTest::mouseClick(&item, Qt::LeftButton, {}, QPoint(190, item.height() / 2));
    EXPECT_EQ(clicks.count(), 1);
    test::shoot(item, QStringLiteral("sidebar-nav-item"), item.size());
}

} // namespace
} // namespace sayvelo
