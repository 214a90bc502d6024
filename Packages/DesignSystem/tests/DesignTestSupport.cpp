// One QApplication per test process, a manual animation clock and screenshot helpers.
#include "DesignTestSupport.hpp"

#include <DesignSystem/SayveloColor.hpp>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QLayout>
#include <QPainter>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace sayvelo::test {

namespace {

// Gives the widget tests one QApplication, a manual clock and helpers to render, hover and compare
// colours. The environment is registered during static initialisation, and googletest calls SetUp
// before the first test and TearDown after the last. SetUp makes the manual clock the shared one,
// so a transition created without its own clock runs on it.
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        // Has to be set before the QApplication is built, which picks its platform then. A value
        // already in the environment wins.
        qputenv("QT_QPA_PLATFORM",
                qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
        // QApplication keeps references to argc and argv, so they must outlive SetUp.
        static int argc = 1;
        static char name[] = "DesignSystemTests";
        static char *argv[] = {name, nullptr};
        m_app = new QApplication(argc, argv);
        AnimationClock::setSharedForTesting(&animationClock());
    }

    void TearDown() override
    {
        AnimationClock::setSharedForTesting(nullptr);
        delete m_app;
        m_app = nullptr;
    }

private:
    QApplication *m_app = nullptr;
};

// googletest takes ownership of the environment and deletes it.
[[maybe_unused]] testing::Environment *const kEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

ManualAnimationClock &animationClock()
{
    static ManualAnimationClock *clock = new ManualAnimationClock; // lives for the process
    return *clock;
}

QImage renderOnPaper(QWidget &widget, QSize size)
{
    // A widget without a size hint reports -1 by -1, which this raises to one pixel.
    if (size.isEmpty())
        size = widget.sizeHint().expandedTo(QSize(1, 1));
    widget.resize(size);
    // The widget may never be shown, so polishing and layout are forced here.
    widget.ensurePolished();
    if (widget.layout())
        widget.layout()->activate();
    // Nested layouts (scroll areas) settle through posted layout requests.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(SayveloColor::paper.color());
    // DrawChildren alone leaves out the window background, which would cover the paper colour.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void saveScreenshot(const QImage &image, const QString &name)
{
    const QString dir = QStringLiteral(SAYVELO_DESIGN_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    // A failed assertion only leaves this function, so shoot still returns its image.
    ASSERT_TRUE(image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")))
        << name.toStdString();
}

QImage shoot(QWidget &widget, const QString &name, QSize size)
{
    QImage image = renderOnPaper(widget, size);
    saveScreenshot(image, name);
    return image;
}

void hover(QWidget &widget, bool inside)
{
    if (inside) {
        const QPointF centre = QRectF(widget.rect()).center();
        QEnterEvent enter(centre, widget.mapTo(widget.window(), centre),
                          widget.mapToGlobal(centre));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
}

void activate(QWidget &window)
{
    window.show();
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

bool near(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance &&
           std::abs(a.alpha() - b.alpha()) <= tolerance;
}

QColor over(const QColor &top, const QColor &bottom)
{
    const double a = top.alphaF();
    // With a top alpha of 0.25, a channel of 1 over 0 gives 0.25.
    auto mix = [a](double t, double b) { return t * a + b * (1 - a); };
    return QColor::fromRgbF(float(mix(top.redF(), bottom.redF())),
                            float(mix(top.greenF(), bottom.greenF())),
                            float(mix(top.blueF(), bottom.blueF())), 1.0f);
}

} // namespace sayvelo::test
