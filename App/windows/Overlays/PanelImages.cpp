// Loading the panel's pictures from the resources or the installed data folder.
#include "Overlays/PanelImages.hpp"

#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SymbolIcon.hpp>
#include <LocalizationKit/TextLookup.hpp>

#include <QDir>

// The resources live in a static library, whose registration the linker would otherwise drop;
// Qt's macro must be used outside any namespace.
static void registerOverlayResources()
{
    Q_INIT_RESOURCE(overlay);
}

namespace sayvelo {

const QPixmap &PanelImages::frame()
{
    static const QPixmap picture = load("frame", folders());
    return picture;
}

const QPixmap &PanelImages::sayvelo()
{
    static const QPixmap picture = load("sayvelo", folders());
    return picture;
}

QPixmap PanelImages::load(const QString &name, const QStringList &folders)
{
    for (const QString &folder : folders) {
        QPixmap picture;
        if (picture.load(QDir(folder).filePath(name + ".png"), "PNG")) {
            return picture;
        }
    }
    return missingSymbol();
}

QStringList PanelImages::folders()
{
    static const bool registered = (registerOverlayResources(), true);
    (void)registered;
    // The translations folder sits in the application's data folder, found the same way.
    const auto dataFolder = TextLookup::standardLocations().mainBundle.parent_path();
    return {QStringLiteral(":/overlay"),
            QString::fromStdString((dataFolder / "overlay").string())};
}

QPixmap PanelImages::missingSymbol()
{
    return SymbolIcon::pixmap("exclamationmark.triangle.fill", 48, SayveloColor::statusBusy);
}

} // namespace sayvelo
