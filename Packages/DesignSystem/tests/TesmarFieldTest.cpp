// The styled text field.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/TesmarField.hpp>

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Follows two fields through rest, the middle of the focus change, its end and a move by Tab. The
// animation clock moves only when the test advances it, so the values in between can be checked
// without waiting.
TEST(TesmarField, OnlyTheFocusedFieldShowsTheAccentAndTabMovesIt)
{
    QWidget window;
    // The layout hands both fields to the window, which deletes them at the end of the test, so
    // the plain pointers need no cleanup.
    auto *layout = new QVBoxLayout(&window);
    auto *name = new TesmarField(TesmarField::Kind::Plain);
    name->setPlaceholderText(QStringLiteral("Endpoint"));
    auto *key = new TesmarField(TesmarField::Kind::Secure);
    key->setText(QStringLiteral("sk-secret"));
    layout->addWidget(name);
    layout->addWidget(key);
    window.resize(320, 120);
    // A widget reports focus only while its window is active, so this must come before the
    // setFocus call.
    test::activate(window);
    test::shoot(window, QStringLiteral("field-unfocused"), QSize(320, 120));
    EXPECT_EQ(name->borderColor(), SayveloColor::hairline.color());
    EXPECT_EQ(name->borderWidth(), 1.0);
    EXPECT_EQ(name->ringOpacity(), 0);

    name->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(name->hasFocus());
    // Half of the 0.15 the change takes. The border must be strictly between 1.0 and 1.5 here,
    // which shows that it grows gradually instead of jumping.
    test::animationClock().advance(0.075);
    EXPECT_GT(name->borderWidth(), 1.0);
    EXPECT_LT(name->borderWidth(), 1.5);
    test::animationClock().advance(0.075);
    EXPECT_EQ(name->borderColor(), SayveloColor::accent.color());
    EXPECT_EQ(name->borderWidth(), 1.5);
    EXPECT_EQ(name->ringOpacity(), 1);
    EXPECT_EQ(key->borderColor(), SayveloColor::hairline.color());
    test::shoot(window, QStringLiteral("field-focused"), QSize(320, 120));

    // Tab moves focus within this call, from the field added first to the second. The clock then
    // needs one step of 0.15, which finishes the fade in and the fade out together.
    QTest::keyClick(name, Qt::Key_Tab);
    ASSERT_TRUE(key->hasFocus());
    test::animationClock().advance(0.15);
    EXPECT_EQ(key->borderColor(), SayveloColor::accent.color());
    EXPECT_EQ(key->ringOpacity(), 1);
    EXPECT_EQ(name->borderColor(), SayveloColor::hairline.color());
    EXPECT_EQ(name->ringOpacity(), 0);
}

// Measures the text position from rendered pixels, once for each kind, so plain and secure fields
// must have the same insets.
TEST(TesmarField, TextSitsTwelveInsideTheBoxAndSecureFieldsMask)
{
    for (TesmarField::Kind kind : {TesmarField::Kind::Plain, TesmarField::Kind::Secure}) {
        SCOPED_TRACE(int(kind));
        // An empty focused field shows only its caret, which marks where the text line starts
        // and how tall it is.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *field = new TesmarField(kind);
        layout->addWidget(field);
        window.resize(240, 80);
        test::activate(window);
        field->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(field->hasFocus());
        const QImage image = field->grab().toImage();
        const QRect box = field->boxRect().toRect();
        int caretX = -1;
        // The scan starts two pixels in to skip the border and stops at the first dark column on
        // the middle row. The accent colour has a lightness of 152, so it stays above the limit of
        // 100 and is not taken for the caret.
        for (int x = box.left() + 2; x < box.right() && caretX < 0; ++x)
            if (image.pixelColor(x, box.center().y()).lightness() < 100)
                caretX = x;
        // A caretX of -1 is no valid column, so the vertical scan below must not run with it.
        ASSERT_GE(caretX, 0) << "no caret drawn";
        int caretTop = -1;
        int caretBottom = -1;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            if (image.pixelColor(caretX, y).lightness() < 100) {
                // The first dark row is kept as the top, while the bottom moves on with each later
                // dark row.
                caretTop = caretTop < 0 ? y : caretTop;
                caretBottom = y;
            }
        }
        EXPECT_EQ(caretX - box.left(), 12);
        // Both ends belong to the caret, hence the + 1: rows 8 to 22 are 15 rows.
        EXPECT_EQ(caretBottom - caretTop + 1, field->fontMetrics().height());
        EXPECT_EQ(caretTop - box.top(), 8);
        // QRect::bottom() is the last row inside the box, so this counts 8 free rows below the
        // caret, as many as above it.
        EXPECT_EQ(box.bottom() - caretBottom, 8);
        EXPECT_EQ(field->echoMode(),
                  kind == TesmarField::Kind::Secure ? QLineEdit::Password : QLineEdit::Normal);
        // Dropping focus and advancing the shared clock lets the fade finish before the window and
        // its field are destroyed at the end of this turn.
        field->clearFocus();
        test::animationClock().advance(0.15);
    }
}

} // namespace
} // namespace sayvelo
