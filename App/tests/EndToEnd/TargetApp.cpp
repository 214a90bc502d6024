// The application a dictation types into: one focused text field, some other text on the
// clipboard first. Several times a second it writes what it holds to a state file, which the
// test reads, and times (monotonic nanoseconds, comparable across processes) the paste
// keystroke and the text change it brings. It reads the clipboard as an editor does, not as a
// clipboard manager: only while it owns it, and for a while after a paste to see it given back.
//
// Usage: sayvelo_e2e_target STATE_FILE CLIPBOARD_TEXT
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

namespace {

long long nowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Notes the moment of each Ctrl+V that reaches the field.
class PasteKeyWatcher : public QObject {
public:
    using QObject::QObject;
    long long lastPasteKey = 0;
    int pasteKeys = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier)) {
                lastPasteKey = nowNanoseconds();
                ++pasteKeys;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// Long enough to see the dictation's pasteboard given back after its paste, shorter than the
// tests' shortest time between two pastes.
constexpr auto kClipboardWatchAfterChange = 2s;

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: sayvelo_e2e_target STATE_FILE CLIPBOARD_TEXT\n", stderr);
        return 2;
    }
    const QString stateFile = QString::fromLocal8Bit(argv[1]);
    QGuiApplication::clipboard()->setText(QString::fromUtf8(argv[2]));

    QWidget window;
    window.setWindowTitle("Dictation target");
    auto *field = new QLineEdit(&window);
    field->setObjectName("targetField");
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(field);
    window.resize(480, 80);
    window.move(40, 40);

    PasteKeyWatcher watcher;
    field->installEventFilter(&watcher);
    long long lastChange = 0;
    QObject::connect(field, &QLineEdit::textChanged, [&] { lastChange = nowNanoseconds(); });

    window.show();
    field->setFocus();
    // Reading another owner's clipboard fetches its data, which the paste service takes for the
    // target's paste: read every tick, that fetch would come first and the pasteboard would be
    // given back before the real paste on a slow machine.
    QString clipboardSeen = QGuiApplication::clipboard()->text();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Without a window manager nothing else gives the window the keyboard focus.
        if (!window.isActiveWindow()) {
            window.activateWindow();
        }
        const bool active = window.isActiveWindow() && field->hasFocus();
        const bool afterChange =
            lastChange != 0 &&
            std::chrono::nanoseconds(nowNanoseconds() - lastChange) < kClipboardWatchAfterChange;
        if (QGuiApplication::clipboard()->ownsClipboard() || afterChange) {
            clipboardSeen = QGuiApplication::clipboard()->text();
        }
        QSaveFile out(stateFile);
        if (!out.open(QIODevice::WriteOnly)) {
            return;
        }
        const QString text = QString("active=%1\npasteKeys=%2\npasteKeyAt=%3\nchangedAt=%4\n"
                                     "field=%5\nclipboard=%6\n")
                                 .arg(active ? 1 : 0)
                                 .arg(watcher.pasteKeys)
                                 .arg(watcher.lastPasteKey)
                                 .arg(lastChange)
                                 .arg(field->text(), clipboardSeen);
        out.write(text.toUtf8());
        out.commit();
    });
    tick.start(50);
    return app.exec();
}
