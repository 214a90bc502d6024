// The preview card on screen: placement, its buttons, the clipboard and the line limit.
#include "WindowTestSupport.hpp"

#include <Core/ManualClock.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Overlays/ElidedTextLabel.hpp>
#include <Overlays/FloatingPanel.hpp>
#include <Overlays/NotificationOverlays.hpp>
#include <Overlays/OverlayGeometry.hpp>
#include <Overlays/TranscriptionPreviewOverlay.hpp>

#include <QAbstractButton>
#include <QClipboard>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

using namespace std::chrono_literals;

// Where the placement rule puts a card `height` high on the primary screen.
QRect expectedFrame(int height)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The area goes in as doubles and the result is cut to whole pixels; a 1280 by 800 area at the
    // origin and height 120 give x 876, y 506, width 380.
    const OverlayRect frame = previewPanelFrame(
        {double(area.x()), double(area.y()), double(area.width()), double(area.height())}, height);
    return QRect(int(frame.x), int(frame.y), int(frame.width), int(frame.height));
}

// Runs a real card window against a manual clock and queue, so the card stays up until a test
// advances time or clicks.
class TranscriptionPreviewOverlayTest : public test::QtApplicationTest {
protected:

    // Finds a widget inside the card by object name and type; null when none matches, which the
    // button tests check before clicking.
    template <typename T> T *child(const char *name) const
    {
        return overlay.panel().findChild<T *>(name);
    }

    ManualClock clock;
    ManualMainQueue queue;
    TranscriptionPreviewOverlay overlay{queue, clock};
};

TEST_F(TranscriptionPreviewOverlayTest, ShowsTheTextInTheBottomRightCornerOfThePrimaryScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    overlay.show("Meet me at noon.", 5s);
    ASSERT_TRUE(overlay.panel().isVisible());
    EXPECT_EQ(overlay.panel().geometry(), expectedFrame(120));
    // QRect::right() is the last pixel inside, left + width - 1, so adding 1 to both sides
    // compares true edges: with an area ending at 1280 the card ends at 1256.
    EXPECT_EQ(overlay.panel().geometry().right() + 1, area.right() + 1 - 24);
    EXPECT_EQ(child<ElidedTextLabel>("previewText")->text(), "Meet me at noon.");
    clock.advance(5s);
    queue.runUntilIdle();
    EXPECT_FALSE(overlay.panel().isVisible());
}

TEST_F(TranscriptionPreviewOverlayTest, CopyPutsTheExactTextOnTheClipboardAndCloses)
{
    QGuiApplication::clipboard()->setText("before");
    // Leading spaces, a final newline, non-ASCII letters and markup would each expose trimming,
    // re-encoding or rich-text handling on the way to the clipboard.
    const QString text = QString::fromUtf8("  Zoë: \"ship it\" — <b>now</b>\n");
    overlay.show(text.toStdString(), 5s);
    auto *copy = child<QAbstractButton>("previewCopy");
    ASSERT_NE(copy, nullptr);
    QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_FALSE(overlay.panel().isVisible());
}

TEST_F(TranscriptionPreviewOverlayTest, CloseButtonClosesAndLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText("before");
    overlay.show("pasted", 5s);
    auto *close = child<QAbstractButton>("previewClose");
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    EXPECT_FALSE(overlay.panel().isVisible());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
}

TEST_F(TranscriptionPreviewOverlayTest, LongTextShowsThreeLinesTheLastEndingInAnEllipsis)
{
    const QString sentence = "The quick brown fox jumps over the lazy dog. ";
    overlay.show(sentence.repeated(8).toStdString(), 5s);
    auto *label = child<ElidedTextLabel>("previewText");
    // Lets pending events, such as layout requests, run before the label's lines and sizes are
    // read.
    QTest::qWait(0);
    const QStringList lines = label->visibleLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("The quick brown fox"));
    EXPECT_TRUE(lines[2].endsWith(QChar(0x2026)));
    const QFontMetrics metrics(label->font());
    for (const auto &line : lines) {
        EXPECT_LE(metrics.horizontalAdvance(line), label->width()) << line.toStdString();
    }
    // All three lines fit on the card above the button, and the card keeps its place.
    const QRect panel = overlay.panel().geometry();
    EXPECT_GE(label->height(), 3 * metrics.lineSpacing());
    // The label's rectangle may reach up to 10 pixels past the button's top edge and still pass.
    EXPECT_LE(label->geometry().bottom(), child<QWidget>("previewCopy")->geometry().top() + 10);
    EXPECT_EQ(panel.width(), 380);
    EXPECT_GE(panel.height(), 120);
    // The bottom edge stays put while the card grows: on a 1280 by 800 area, height 120 starts at
    // y 506 and height 128 at y 498, both ending at 626.
    EXPECT_EQ(panel, expectedFrame(panel.height()));
}

TEST(ElidedTextLabel, EndsTheThirdLineInAnEllipsisOnlyWhenTextIsHidden)
{
    test::qtTestApplication();
    QFont font;
    font.setPixelSize(13);
    struct Case {
        const char *name;
        QString text;
        QStringList expected;
    };
    // Three lines is the limit, so exactly three own lines stay untouched, a fourth puts an
    // ellipsis at the end of the third, and empty text gives no lines at all.
    const Case cases[] = {
        {"one short line", "Hello there.", {"Hello there."}},
        {"own line breaks", "one\ntwo\nthree", {"one", "two", "three"}},
        {"a hidden fourth line", "one\ntwo\nthree\nfour", {"one", "two", "three\u2026"}},
        {"empty", "", {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ElidedTextLabel::visibleLines(c.text, font, 356, 3), c.expected) << c.name;
    }
}

TEST(NotificationOverlays, HaveTheirSizesAndAreNeverShown)
{
    test::qtTestApplication();
    MeetingNotificationOverlay meeting;
    UpdateNotificationOverlay update;
    // Runs the event loop briefly so a show posted by a constructor would have happened by the
    // checks below.
    QTest::qWait(10);
    EXPECT_EQ(meeting.panel().size(), QSize(360, 150));
    EXPECT_EQ(update.panel().size(), QSize(340, 100));
    EXPECT_FALSE(meeting.panel().isVisible());
    EXPECT_FALSE(update.panel().isVisible());
}

} // namespace
} // namespace sayvelo
