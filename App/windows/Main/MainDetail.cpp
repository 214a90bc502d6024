// Routing the selected section to its screen.
#include "Main/MainDetail.hpp"

#include "Main/BusyIndicator.hpp"
#include "Main/ComingSoonOverlay.hpp"

#include <Shell/SidebarText.hpp>

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloType.hpp>

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace sayvelo {

namespace {
QString toQString(std::string_view text)
{
    // The length is passed along because a `string_view` need not end in a null character.
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// The page a section shows until its screen is registered: its title on the empty pane.
QWidget *emptyPage(SidebarSection section, QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("emptyPage-") + toQString(rawValue(section)));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    auto *heading = new QLabel(page);
    heading->setTextFormat(Qt::PlainText);
    heading->setText(toQString(title(section)));
    heading->setFont(SayveloType::titleLarge());
    QPalette palette = heading->palette();
    palette.setColor(QPalette::WindowText, SayveloColor::ink.color());
    heading->setPalette(palette);
    layout->addWidget(heading);
    layout->addStretch(1);
    return page;
}
} // namespace

MainDetail::MainDetail(MainScreens screens, QWidget *parent)
    : QWidget(parent), m_screens(std::move(screens))
{
    setObjectName(QStringLiteral("mainDetail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

QString MainDetail::comingSoonTitle()
{
    return QString::fromStdString(shellText("Coming Soon"));
}

QString MainDetail::comingSoonSubtitle()
{
    return QString::fromStdString(shellText(
        "We're still carving this corner of the sayvelo. It'll arrive in a future update."));
}

void MainDetail::show(SidebarSection section)
{
    // A new generation: a deferred screen still on its way for the old one is dropped.
    ++m_generation;
    m_section = section;
    // The registry's setters erase each other's entry for a section, so at most one kind of
    // factory is found here.
    if (const auto *deferred = m_screens.deferredScreen(section)) {
        // The indicator goes in before the factory is called. A factory that delivers at once then
        // replaces the indicator; in the other order the indicator would replace the finished
        // screen.
        place(new BusyIndicator);
        (*deferred)(
            [self = QPointer<MainDetail>(this), generation = m_generation](QWidget *screen) {
                // The pane was destroyed while the work ran. Nobody else owns the delivered
                // widget, so it is deleted here.
                if (!self) {
                    delete screen;
                    return;
                }
                self->deliver(generation, screen);
            });
        return;
    }
    place(build(section));
}

QWidget *MainDetail::build(SidebarSection section)
{
    QWidget *screen = nullptr;
    if (const auto *factory = m_screens.screen(section)) {
        screen = (*factory)(nullptr);
    }
    // Covers both a section with no factory and a factory that returned null, so the result is
    // never null.
    if (!screen) {
        screen = emptyPage(section, nullptr);
    }
    return screen;
}

void MainDetail::deliver(std::uint64_t generation, QWidget *screen)
{
    // If a screen is requested at generation 1 and `show` runs again, the count is 2 and the late
    // screen is deleted. Deleting a null screen does nothing.
    if (generation != m_generation || !screen) {
        delete screen;
        return;
    }
    place(screen);
}

void MainDetail::place(QWidget *widget)
{
    // `show` sets `m_section` before any path leads here, so reading it is valid. The progress
    // indicator passes through here too and is also covered by the card.
    if (isComingSoon(*m_section)) {
        widget = new ComingSoonFrame(widget, comingSoonTitle(), comingSoonSubtitle());
    }
    // `m_current` is a `QPointer`, so it is null on the first call and also if the widget was
    // deleted elsewhere.
    if (m_current) {
        layout()->removeWidget(m_current);
        delete m_current;
    }
    m_current = widget;
    widget->setParent(this);
    layout()->addWidget(widget);
    // Changing the parent hides a widget, so it has to be shown explicitly.
    widget->show();
}

void MainDetail::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), SayveloColor::paper.color());
}

} // namespace sayvelo
