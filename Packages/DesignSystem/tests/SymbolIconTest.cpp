// Symbol names resolve to tinted icons.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QPainter>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Every symbol name the application's screens ask for.
const char *const kSymbolsInUse[] = {
    "arrow.down.circle",
    "arrow.down.circle.fill",
    "arrow.left.arrow.right",
    "arrow.up",
    "bold",
    "brain",
    "bubble.left.and.bubble.right",
    "calendar",
    "character.book.closed",
    "checkmark",
    "checkmark.circle.fill",
    "chevron.down",
    "chevron.left",
    "chevron.right",
    "cloud.fill",
    "cpu",
    "creditcard",
    "doc.on.doc",
    "envelope.badge",
    "exclamationmark.circle.fill",
    "exclamationmark.triangle.fill",
    "folder",
    "g.circle",
    "gearshape",
    "globe",
    "hourglass",
    "house",
    "info.circle",
    "italic",
    "keyboard",
    "laptopcomputer",
    "lock.shield",
    "magnifyingglass",
    "mic.circle",
    "note.text",
    "person.crop.circle",
    "person.fill",
    "plus",
    "puzzlepiece.extension",
    "shippingbox",
    "sparkles",
    "square.and.arrow.up",
    "square.and.arrow.up.circle",
    "square.and.pencil",
    "text.document",
    "textformat",
    "textformat.alt",
    "textformat.size",
    "trash",
    "tray",
    "tray.full",
    "waveform",
    "waveform.badge.magnifyingglass",
    "waveform.circle.fill",
    "wrench.adjustable",
    "xmark",
    "xmark.circle.fill",
};

// Counts the pixels with alpha above 128, so faint smoothed edges don't add to the total and a
// pixel at exactly 128 is left out. Each comparison adds 0 or 1. A null image has no rows or
// columns and gives 0.
int opaquePixels(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 128;
    return count;
}

// Takes every name in the table through the three lookups: the list of known symbols, the icon and
// the tinted pixmap. A name added to the table is covered here without further code.
TEST(SymbolIcon, EverySymbolInUseResolvesToAVisibleIcon)
{
    const QStringList known = SymbolIcon::knownSymbols();
    for (const char *name : kSymbolsInUse) {
        // All names share the same assertions, so the trace is what tells a failure report which
        // symbol broke.
        SCOPED_TRACE(name);
        const QString symbol = QString::fromLatin1(name);
        EXPECT_TRUE(known.contains(symbol));
        EXPECT_FALSE(SymbolIcon::icon(symbol).isNull());
        const QImage image = SymbolIcon::pixmap(symbol, 32, SayveloColor::ink).toImage();
        // A null image would only fail the pixel count below for the wrong reason. Unlike the
        // EXPECT lines, this one ends the whole test, so the names after it are not tried.
        ASSERT_FALSE(image.isNull());
        // A pixmap can be non-null and still blank, so at least 21 solid pixels are required.
        EXPECT_GT(opaquePixels(image), 20) << "an empty drawing";
    }
}

// Checks the colour of a tinted symbol, then the inputs that must give a null result rather than a
// placeholder drawing.
TEST(SymbolIcon, TintKeepsCoverageAndUnknownNamesResolveToNothing)
{
    const QImage image =
        SymbolIcon::pixmap(QStringLiteral("gearshape"), 24, SayveloColor::accent).toImage();
    int checked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only fully opaque pixels are compared. At a smoothed edge the alpha is lower, and a
            // colour recovered from premultiplied components is rounded there.
            if (qAlpha(image.pixel(x, y)) == 255) {
                EXPECT_TRUE(test::near(image.pixelColor(x, y), SayveloColor::accent.color(), 1));
                ++checked;
            }
        }
    }
    // Without this count the loops would pass on an image that has no opaque pixel at all.
    EXPECT_GT(checked, 0);
    EXPECT_TRUE(SymbolIcon::icon(QStringLiteral("no.such.symbol")).isNull());
    EXPECT_TRUE(SymbolIcon::pixmap(QStringLiteral("no.such.symbol"), 16, Qt::black).isNull());
    // A known name is not enough: a size of zero also gives a null pixmap.
    EXPECT_TRUE(SymbolIcon::pixmap(QStringLiteral("house"), 0, Qt::black).isNull());
}

TEST(SymbolIcon, ContactSheetScreenshot)
{
    const int cell = 40;
    const int columns = 10;
    // Adding columns - 1 before the division rounds up, so a part-filled last row still gets its
    // space. With 57 names this is (57 + 9) / 10 = 6 rows, a sheet of 400 by 240.
    const int rows = int((std::size(kSymbolsInUse) + columns - 1) / columns);
    QImage sheet(columns * cell, rows * cell, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be filled before the icons are blended
    // onto it.
    sheet.fill(SayveloColor::paper.color());
    QPainter painter(&sheet);
    for (std::size_t i = 0; i < std::size(kSymbolsInUse); ++i) {
        const QPixmap icon =
            SymbolIcon::pixmap(QString::fromLatin1(kSymbolsInUse[i]), 20, SayveloColor::ink);
        // The offset of 10 centres a 20 pixel icon in its 40 pixel cell. Index 23 falls in column
        // 3, row 2, and is drawn at (130, 90).
        painter.drawPixmap(int(i % columns) * cell + 10, int(i / columns) * cell + 10, icon);
    }
    // Painting has to finish before the sheet is read for saving, because the painter is still
    // alive at that point.
    painter.end();
    test::saveScreenshot(sheet, QStringLiteral("symbols"));
}

} // namespace
} // namespace sayvelo
