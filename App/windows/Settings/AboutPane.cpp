// The About pane's header, description and links.
#include "Settings/AboutPane.hpp"

#include <Settings/AboutLinks.hpp>
#include <Settings/SettingsContext.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/Motion.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SettingsGroup.hpp>
#include <DesignSystem/SettingsInfoCard.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <DesignSystem/Transition.hpp>

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace sayvelo {

namespace {

constexpr int kIconSize = 96;
// Room around the icon for its growth and glow.
constexpr int kIconMargin = 14;

/// The app symbol, drawn scaled about its centre with a glow behind it.
class AboutIcon : public QWidget {
public:
    // The transition belongs to the pane and runs from 0 (at rest) to 1 (hovered). The icon only
    // steers and reads it; the pane connects its changes to the repaint.
    AboutIcon(Transition &hover, QWidget *parent) : QWidget(parent), m_hover(hover)
    {
        setObjectName(QStringLiteral("aboutIcon"));
        // The margin goes on both sides: 96 + 2 × 14 = 124 square. Drawing is clipped to the
        // widget, so growth and glow must fit in there.
        setFixedSize(kIconSize + 2 * kIconMargin, kIconSize + 2 * kIconMargin);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void enterEvent(QEnterEvent *) override { m_hover.animateTo(1.0, kSpring); }
    void leaveEvent(QEvent *) override { m_hover.animateTo(0.0, kSpring); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double progress = m_hover.value();
        const QPointF centre = rect().center() + QPointF(0.5, 0.5);
        const double glow = AboutLinks::iconGlowOpacity(progress);
        if (glow > 0) {
            // The glow's radius is 48 + 10 = 58, inside the 62 from the middle to the edge. It
            // keeps full strength up to 0.7 of that, about 41, and fades to nothing at 58, so what
            // shows around the symbol is the fading part.
            QRadialGradient gradient(centre, kIconSize / 2.0 + 10);
            QColor colour = SayveloColor::accent.color();
            colour.setAlphaF(float(glow));
            gradient.setColorAt(0.7, colour);
            colour.setAlphaF(0);
            gradient.setColorAt(1.0, colour);
            painter.setPen(Qt::NoPen);
            painter.setBrush(gradient);
            painter.drawEllipse(centre, kIconSize / 2.0 + 10, kIconSize / 2.0 + 10);
        }
        const double scale = AboutLinks::iconScale(progress);
        // Moving the origin to the centre before scaling makes the symbol grow evenly in all
        // directions; the other way round, the offset would be scaled too.
        painter.translate(centre);
        painter.scale(scale, scale);
        const QPixmap symbol = SymbolIcon::pixmap(QStringLiteral("waveform.circle.fill"),
                                                  kIconSize, SayveloColor::accent,
                                                  devicePixelRatioF());
        // The target is in logical units around the new origin, while the source is the pixmap's
        // full size in device pixels, so a high-density pixmap still fills exactly 96 × 96 before
        // scaling.
        painter.drawPixmap(QRectF(-kIconSize / 2.0, -kIconSize / 2.0, kIconSize, kIconSize),
                           symbol, QRectF(symbol.rect()));
    }

private:
    static constexpr Spring kSpring{0.3, 0.72};
    Transition &m_hover;
};

// A link without a destination still shows its address, but disabled, in the softer colour, with
// the plain arrow and no click handler. The row is returned without a parent; the layout it is
// added to gives it one.
QWidget *linkRow(const AboutLink &link)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->addWidget(SettingsPane::label(QString::fromStdString(link.label), systemFont(13),
                                          SayveloColor::ink));
    layout->addStretch(1);
    auto *address = new QPushButton(QString::fromStdString(link.url));
    address->setObjectName(QStringLiteral("link_") + QString::fromStdString(link.label));
    address->setFlat(true);
    address->setFont(systemFont(11));
    address->setEnabled(link.destination.has_value());
    address->setCursor(link.destination ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // The colours are written into the style sheet as they are now, so a built row keeps them.
    address->setStyleSheet(
        QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                       "padding: 0; } QPushButton:disabled { color: %2; }")
            .arg(SayveloColor::sayveloDeep.color().name(), SayveloColor::mutedSoft.color().name()));
    if (link.destination) {
        // The URL is copied into the handler, which therefore does not depend on `link` after this
        // function returns.
        const QUrl target(QString::fromStdString(*link.destination));
        QObject::connect(address, &QAbstractButton::clicked, address,
                         [target] { QDesktopServices::openUrl(target); });
    }
    layout->addWidget(address);
    return row;
}

} // namespace

// Adds the header, the description and the links in that order. The transition must be made before
// the icon, which holds a reference to it. The context is only read during construction, so later
// changes to it do not reach the pane.
AboutPane::AboutPane(SettingsContext &context, QWidget *parent) : SettingsPane(parent)
{
    m_hover = new Transition(0.0, this);
    auto *header = new QWidget;
    auto *headerStack = new QVBoxLayout(header);
    // The icon brings its own empty margin, which counts towards the gap above it: 12 - 14 is
    // negative, so the top margin becomes 0.
    headerStack->setContentsMargins(0, 12 - kIconMargin > 0 ? 12 - kIconMargin : 0, 0, 0);
    // Gives 16 - 7 = 9, and this applies between the name and the version line too.
    headerStack->setSpacing(16 - kIconMargin / 2);
    m_icon = new AboutIcon(*m_hover, header);
    // Without this the hover animation would run but not show, since the icon does not repaint
    // itself on a new value.
    connect(m_hover, &Transition::valueChanged, m_icon, [this] { m_icon->update(); });
    headerStack->addWidget(m_icon, 0, Qt::AlignHCenter);
    auto *name = label(QStringLiteral("Sayvelo"), systemFont(22, QFont::Bold), SayveloColor::ink);
    headerStack->addWidget(name, 0, Qt::AlignHCenter);
    auto *version = label(QString::fromStdString(context.versionLine), systemFont(11),
                          SayveloColor::muted);
    version->setObjectName(QStringLiteral("versionLine"));
    headerStack->addWidget(version, 0, Qt::AlignHCenter);
    addGroup(header);

    auto *description = label(
        QStringLiteral("Sayvelo is a native Linux dictation app: hold a key, speak, and your "
                       "words land in any text field. It runs in no browser engine and is built "
                       "on Qt, PulseAudio, Whisper and a small set of libraries."),
        systemFont(13), SayveloColor::ink, true);
    addGroup(new SettingsGroup(QStringLiteral("About"), std::nullopt,
                               card(description)));

    auto *links = new QWidget;
    auto *linksStack = new QVBoxLayout(links);
    linksStack->setContentsMargins(0, 0, 0, 0);
    linksStack->setSpacing(6);
    // Rows follow the order of the context's list. An empty list still leaves the "Links" group in
    // place.
    for (const auto &link : context.aboutLinks) {
        linksStack->addWidget(linkRow(link));
    }
    addGroup(new SettingsGroup(QStringLiteral("Links"), std::nullopt, links));
}

// Uses the same function and transition value as the icon's painting, so it reports the scale of
// the current moment, also halfway through an animation.
double AboutPane::iconScale() const { return AboutLinks::iconScale(m_hover->value()); }

double AboutPane::iconGlowOpacity() const { return AboutLinks::iconGlowOpacity(m_hover->value()); }

} // namespace sayvelo
