// The styled text field.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/TesmarField.hpp>

#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

TEST(TesmarField, OnlyTheFocusedFieldShowsTheAccentAndTabMovesIt)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *name = new TesmarField(TesmarField::Kind::Plain);
    name->setPlaceholderText(QStringLiteral("Endpoint"));
    auto *key = new TesmarField(TesmarField::Kind::Secure);
    key->setText(QStringLiteral("sk-secret"));
    layout->addWidget(name);
    layout->addWidget(key);
    window.resize(320, 120);
    test::activate(window);
    test::shoot(window, QStringLiteral("field-unfocused"), QSize(320, 120));
    EXPECT_EQ(name->borderColor(), SayveloColor::hairline.color());
    EXPECT_EQ(name->borderWidth(), 1.0);
    EXPECT_EQ(name->ringOpacity(), 0);

    name->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(name->hasFocus());
    test::animationClock().advance(0.075);
    EXPECT_GT(name->borderWidth(), 1.0);
    EXPECT_LT(name->borderWidth(), 1.5);
    test::animationClock().advance(0.075);
    EXPECT_EQ(name->borderColor(), SayveloColor::accent.color());
    EXPECT_EQ(name->borderWidth(), 1.5);
    EXPECT_EQ(name->ringOpacity(), 1);
    EXPECT_EQ(key->borderColor(), SayveloColor::hairline.color());
    test::shoot(window, QStringLiteral("field-focused"), QSize(320, 120));

    QTest::keyClick(name, Qt::Key_Tab);
    ASSERT_TRUE(key->hasFocus());
    test::animationClock().advance(0.15);
    EXPECT_EQ(key->borderColor(), SayveloColor::accent.color());
    EXPECT_EQ(key->ringOpacity(), 1);
    EXPECT_EQ(name->borderColor(), SayveloColor::hairline.color());
    EXPECT_EQ(name->ringOpacity(), 0);
}

TEST(TesmarField, TextSitsTwelveInsideTheBoxAndSecureFieldsMask)
{
    for (TesmarField::Kind kind : {TesmarField::Kind::Plain, TesmarField::Kind::Secure}) {
        TesmarField field(kind);
        field.setText(QStringLiteral("abc"));
        field.setCursorPosition(0);
        field.resize(240, field.sizeHint().height());
        field.show();
        const QRectF box = field.boxRect();
        EXPECT_NEAR(field.inputMethodQuery(Qt::ImCursorRectangle).toRectF().center().x() -
                        box.left(),
                    12, 2.0);
        const int lineHeight = field.fontMetrics().height();
        EXPECT_GE(box.height(), lineHeight + 16);
        EXPECT_EQ(field.echoMode(),
                  kind == TesmarField::Kind::Secure ? QLineEdit::Password : QLineEdit::Normal);
    }
}

} // namespace
} // namespace sayvelo
