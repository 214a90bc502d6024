// Symbol names to theme icons and our own drawings.
#include "DesignSystem/SymbolIcon.hpp"
#include "OwnSymbols.hpp"

#include <QDir>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <memory>

namespace sayvelo {

namespace {

// Adwaita's symbolic set is one-colour line art, the closest match to the design's symbols.
const QHash<QString, QString> &themeNames()
{
    // Built on first use and kept for the rest of the run. Several symbols may share one theme
    // icon, as the two person symbols do.
    static const QHash<QString, QString> table{
        {QStringLiteral("house"), QStringLiteral("go-home-symbolic")},
        {QStringLiteral("note.text"), QStringLiteral("text-x-generic-symbolic")},
        {QStringLiteral("square.and.arrow.up"), QStringLiteral("document-send-symbolic")},
        {QStringLiteral("character.book.closed"),
         QStringLiteral("accessories-dictionary-symbolic")},
        {QStringLiteral("puzzlepiece.extension"), QStringLiteral("application-x-addon-symbolic")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic-symbolic")},
        {QStringLiteral("gearshape"), QStringLiteral("emblem-system-symbolic")},
        {QStringLiteral("person.crop.circle"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("person.fill"), QStringLiteral("avatar-default-symbolic")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("system-search-symbolic")},
        {QStringLiteral("mic.circle"), QStringLiteral("audio-input-microphone-symbolic")},
        {QStringLiteral("chevron.down"), QStringLiteral("pan-down-symbolic")},
        {QStringLiteral("chevron.left"), QStringLiteral("pan-start-symbolic")},
        {QStringLiteral("chevron.right"), QStringLiteral("pan-end-symbolic")},
        {QStringLiteral("xmark"), QStringLiteral("window-close-symbolic")},
        {QStringLiteral("exclamationmark.triangle.fill"),
         QStringLiteral("dialog-warning-symbolic")},
        {QStringLiteral("exclamationmark.circle.fill"),
         QStringLiteral("emblem-important-symbolic")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select-symbolic")},
        {QStringLiteral("cloud.fill"), QStringLiteral("weather-overcast-symbolic")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("computer-symbolic")},
        {QStringLiteral("arrow.up"), QStringLiteral("go-up-symbolic")},
        {QStringLiteral("calendar"), QStringLiteral("x-office-calendar-symbolic")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("edit-copy-symbolic")},
        {QStringLiteral("trash"), QStringLiteral("user-trash-symbolic")},
        {QStringLiteral("plus"), QStringLiteral("list-add-symbolic")},
        {QStringLiteral("folder"), QStringLiteral("folder-symbolic")},
        {QStringLiteral("square.and.pencil"), QStringLiteral("document-edit-symbolic")},
        {QStringLiteral("text.document"), QStringLiteral("x-office-document-symbolic")},
        {QStringLiteral("keyboard"), QStringLiteral("input-keyboard-symbolic")},
        {QStringLiteral("globe"), QStringLiteral("web-browser-symbolic")},
        {QStringLiteral("creditcard"), QStringLiteral("auth-smartcard-symbolic")},
        {QStringLiteral("lock.shield"), QStringLiteral("security-high-symbolic")},
        {QStringLiteral("wrench.adjustable"), QStringLiteral("applications-engineering-symbolic")},
        {QStringLiteral("info.circle"), QStringLiteral("help-about-symbolic")},
        {QStringLiteral("envelope.badge"), QStringLiteral("mail-unread-symbolic")},
        {QStringLiteral("bold"), QStringLiteral("format-text-bold-symbolic")},
        {QStringLiteral("italic"), QStringLiteral("format-text-italic-symbolic")},
        {QStringLiteral("textformat.size"), QStringLiteral("font-x-generic-symbolic")},
        {QStringLiteral("textformat"), QStringLiteral("format-text-rich-symbolic")},
        {QStringLiteral("textformat.alt"), QStringLiteral("format-text-plaintext-symbolic")},
    };
    return table;
}

// Renders one of our SVG drawings crisply at whatever size the icon is asked for.
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(QByteArray svg) : m_svg(std::move(svg)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        // The drawing is parsed on each paint and scaled as vectors to the target rectangle, so no
        // bitmap of a fixed size is ever enlarged.
        QSvgRenderer renderer(m_svg);
        renderer.render(painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined contents, so it must be cleared before the drawing is blended
        // onto it.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        // Painting has to end before the image is converted.
        painter.end();
        return QPixmap::fromImage(image);
    }

    // QIcon owns its engine and asks for a clone when a shared icon has to be separated; the copy
    // needs only the SVG bytes.
    QIconEngine *clone() const override { return new SvgIconEngine(m_svg); }
    QString key() const override { return QStringLiteral("sayvelo-svg"); }

private:
    QByteArray m_svg;
};

// The design draws with the desktop's freedesktop theme. When the platform reports no theme
// (offscreen runs, minimal sessions) Adwaita, a dependency of ours, stands in.
void ensureIconTheme()
{
    // The theme settings are global to the application, so they are adjusted once, on the first
    // icon request. A theme chosen by the application after that is left alone.
    static bool done = false;
    if (done)
        return;
    done = true;
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString current = QIcon::themeName();
    // The hicolor theme is the bare fallback of the icon theme standard and usually lacks these
    // symbols, so it is treated like no theme at all.
    if (current.isEmpty() || current == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    // A session with its own XDG_DATA_DIRS may leave out the system's icon folder.
    QStringList paths = QIcon::themeSearchPaths();
    const QString systemIcons = QStringLiteral("/usr/share/icons");
    if (!paths.contains(systemIcons) && QDir(systemIcons).exists()) {
        // Appended last, so the session's own folders are searched first.
        paths.append(systemIcons);
        QIcon::setThemeSearchPaths(paths);
    }
}

} // namespace

QString SymbolIcon::themeName(const QString &symbol)
{
    // An unknown symbol gives an empty string, which icon() takes as the cue to try the symbol
    // itself as a theme name.
    return themeNames().value(symbol);
}

QIcon SymbolIcon::icon(const QString &symbol)
{
    // Must come before any theme lookup below, since it sets the theme and the search paths they
    // depend on.
    ensureIconTheme();
    // Our own drawing wins over the theme, even for a symbol that is also in the table. The QIcon
    // takes ownership of the engine.
    if (const QByteArray svg = ownSymbolSvg(symbol); !svg.isEmpty())
        return QIcon(new SvgIconEngine(svg));
    const QString name = themeName(symbol);
    if (!name.isEmpty())
        return QIcon::fromTheme(name);
    // Screens may also name a theme icon directly.
    if (QIcon::hasThemeIcon(symbol))
        return QIcon::fromTheme(symbol);
    // Nothing matched: the null icon makes pixmap() return an empty pixmap, and drawing that
    // paints nothing.
    return {};
}

QPixmap SymbolIcon::pixmap(const QString &symbol, int size, const QColor &color,
                           qreal devicePixelRatio)
{
    const QIcon source = icon(symbol);
    if (source.isNull() || size <= 0)
        return {};
    // The image is sized in device pixels: size 14 at a ratio of 1.25 is 17.5, which becomes 18.
    const QSize pixels(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    source.paint(&painter, QRect(QPoint(0, 0), pixels));
    // Keep each pixel's coverage, replace its colour with the token's.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // With SourceIn the fill is multiplied by the alpha already there. A pixel with coverage 0.5
    // filled with a colour of alpha 0.55 ends at 0.275, so translucent colours work and the icon's
    // own colours are dropped.
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set only after painting. Set earlier, it would make the painter work in logical units, and
    // the device-pixel rectangle above would overshoot the image.
    image.setDevicePixelRatio(devicePixelRatio);
    return QPixmap::fromImage(image);
}

QStringList SymbolIcon::knownSymbols()
{
    QStringList names = themeNames().keys() + ownSymbolNames();
    // QHash returns its keys in no fixed order, so sorting is what makes the list repeatable.
    // Theme icons that can only be reached by their direct name are not included.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace sayvelo
