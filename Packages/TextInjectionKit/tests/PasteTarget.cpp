// A paste target for the clipboard tests: a window whose text field has the keyboard focus.
// Prints "ready" once it holds the X input focus, "text:<content>" whenever the field changes,
// and, for each "clipboard" line on stdin, "clipboard text=<text> png=<md5 or none>".
// With --own-clipboard TEXT it first owns the clipboard with TEXT; --with-image adds a PNG;
// --with-broken-type also lists a type whose data it never gives. For each "formats" line it
// prints "formats <type>,<type>..." as the clipboard lists them.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString pngDigest(const QMimeData *mime)
{
    if (!mime || !mime->hasFormat(QStringLiteral("image/png"))) {
        return QStringLiteral("none");
    }
    return QString::fromLatin1(
        QCryptographicHash::hash(mime->data(QStringLiteral("image/png")), QCryptographicHash::Md5)
            .toHex());
}

const QString kBrokenType = QStringLiteral("application/x-sayvelo-broken");

/// Lists one more type than it can give data for.
class PartlyBrokenMimeData final : public QMimeData {
public:
    QStringList formats() const override { return QMimeData::formats() << kBrokenType; }
    bool hasFormat(const QString &type) const override
    {
        return type == kBrokenType || QMimeData::hasFormat(type);
    }

protected:
    QVariant retrieveData(const QString &type, QMetaType metaType) const override
    {
        return type == kBrokenType ? QVariant() : QMimeData::retrieveData(type, metaType);
    }
};

int ignoreXErrors(Display *, XErrorEvent *)
{
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);

    QString ownText;
    bool withImage = false;
    bool withBrokenType = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--own-clipboard") == 0 && i + 1 < argc) {
            ownText = QString::fromUtf8(argv[++i]);
        } else if (std::strcmp(argv[i], "--with-image") == 0) {
            withImage = true;
        } else if (std::strcmp(argv[i], "--with-broken-type") == 0) {
            withBrokenType = true;
        }
    }
    if (!ownText.isNull()) {
        QMimeData *mime = withBrokenType ? new PartlyBrokenMimeData : new QMimeData;
        mime->setText(ownText);
        if (withImage) {
            QImage image(4, 3, QImage::Format_RGB32);
            image.fill(Qt::red);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            mime->setData(QStringLiteral("image/png"), png);
        }
        app.clipboard()->setMimeData(mime, QClipboard::Clipboard);
    }

    QLineEdit edit;
    edit.setObjectName(QStringLiteral("pasteTarget"));
    edit.resize(300, 40);
    QObject::connect(&edit, &QLineEdit::textChanged,
                     [](const QString &text) { say(QStringLiteral("text:") + text); });
    edit.show();
    edit.activateWindow();
    edit.setFocus();

    // No window manager runs, so take the input focus ourselves once the window is mapped.
    Display *display = XOpenDisplay(nullptr);
    XSetErrorHandler(&ignoreXErrors);
    QTimer focusTimer;
    QObject::connect(&focusTimer, &QTimer::timeout, [&] {
        const auto window = static_cast<Window>(edit.winId());
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        if (focused != window) {
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            XSync(display, False);
            return;
        }
        if (QApplication::focusWidget() == &edit) {
            focusTimer.stop();
            say(QStringLiteral("ready"));
        }
    });
    focusTimer.start(10);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(chunk, static_cast<std::size_t>(count));
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (line == "clipboard") {
                const QMimeData *mime = app.clipboard()->mimeData(QClipboard::Clipboard);
                say(QStringLiteral("clipboard text=") + (mime ? mime->text() : QString()) +
                    QStringLiteral(" png=") + pngDigest(mime));
            } else if (line == "formats") {
                const QMimeData *mime = app.clipboard()->mimeData(QClipboard::Clipboard);
                say(QStringLiteral("formats ") +
                    (mime ? mime->formats().join(QLatin1Char(',')) : QString()));
            }
        }
    });

    const int status = app.exec();
    XCloseDisplay(display);
    return status;
}
