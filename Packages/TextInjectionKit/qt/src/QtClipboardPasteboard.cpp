// The clipboard adapter: every operation runs on the GUI thread.
#include "TextInjectionKitQt/QtClipboardPasteboard.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMetaObject>
#include <QMimeData>
#include <QThread>

#include <mutex>
#include <stop_token>
#include <utility>

namespace sayvelo {

struct QtClipboardPasteboard::FetchState {
    std::mutex mutex;
    std::uint64_t generation = 0; // which write the source below belongs to
    std::stop_source fetched;

    void markFetched(std::uint64_t ofGeneration)
    {
        std::stop_source source;
        {
            std::lock_guard lock(mutex);
            if (ofGeneration != generation) {
                return;
            }
            source = fetched;
        }
        // Outside the lock: the request runs the wake-ups of whoever waits on the token.
        source.request_stop();
    }
};

namespace {

// Qt's own alias of the image formats it also lists by their MIME types; offering it back
// with raw bytes would shadow the real image data.
const QString kQtImageAlias = QStringLiteral("application/x-qt-image");

/// The pasted text, noticing when another application asks for it.
class FetchWatchingMimeData final : public QMimeData {
public:
    FetchWatchingMimeData(std::shared_ptr<QtClipboardPasteboard::FetchState> state,
                          std::uint64_t generation)
        : m_state(std::move(state)), m_generation(generation)
    {
    }

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override
    {
        // Runs on the GUI thread when the clipboard serves a request for the data.
        QVariant data = QMimeData::retrieveData(mimeType, type);
        m_state->markFetched(m_generation);
        return data;
    }

private:
    std::shared_ptr<QtClipboardPasteboard::FetchState> m_state;
    std::uint64_t m_generation;
};

template <typename Work> void onGuiThread(Work work)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        return; // no application, no clipboard
    }
    // A paste staged on the GUI thread itself works there at once.
    if (QThread::currentThread() == app->thread()) {
        work();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(work), Qt::BlockingQueuedConnection);
}

std::vector<std::uint8_t> toBytes(const QByteArray &data)
{
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

} // namespace

QtClipboardPasteboard::QtClipboardPasteboard() : m_fetch(std::make_shared<FetchState>()) {}

QtClipboardPasteboard::~QtClipboardPasteboard() = default;

std::vector<PasteboardItemSnapshot> QtClipboardPasteboard::takeSnapshot()
{
    std::vector<PasteboardItemSnapshot> items;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!mime) {
        return items;
    }
    const QStringList formats = mime->formats();
    if (formats.isEmpty()) {
        return items;
    }
    PasteboardItemSnapshot item;
    for (const QString &format : formats) {
        if (format == kQtImageAlias) {
            continue;
        }
        const QByteArray data = mime->data(format);
        if (!data.isEmpty()) {
            item.dataByType[format.toStdString()] = toBytes(data);
        }
    }
    items.push_back(std::move(item));
    return items;
}

std::uint64_t QtClipboardPasteboard::nextWriteGeneration()
{
    std::lock_guard lock(m_fetch->mutex);
    m_fetch->fetched = std::stop_source();
    return ++m_fetch->generation;
}

void QtClipboardPasteboard::write(const std::string &text, std::uint64_t generation)
{
    auto *mime = new FetchWatchingMimeData(m_fetch, generation);
    mime->setText(QString::fromStdString(text));
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

std::vector<PasteboardItemSnapshot> QtClipboardPasteboard::snapshot()
{
    std::vector<PasteboardItemSnapshot> items;
    onGuiThread([&items] { items = takeSnapshot(); });
    return items;
}

void QtClipboardPasteboard::writeString(const std::string &text)
{
    const auto generation = nextWriteGeneration();
    onGuiThread([this, &text, generation] { write(text, generation); });
}

std::vector<PasteboardItemSnapshot> QtClipboardPasteboard::replaceWithString(const std::string &text)
{
    const auto generation = nextWriteGeneration();
    std::vector<PasteboardItemSnapshot> items;
    onGuiThread([this, &items, &text, generation] {
        items = takeSnapshot();
        write(text, generation);
    });
    return items;
}

void QtClipboardPasteboard::restore(const std::vector<PasteboardItemSnapshot> &items)
{
    onGuiThread([&items] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (items.empty()) {
            clipboard->clear(QClipboard::Clipboard);
            return;
        }
        // The X clipboard holds one item; formats of later items add to it.
        auto *mime = new QMimeData;
        for (const auto &item : items) {
            for (const auto &[type, bytes] : item.dataByType) {
                const QString format = QString::fromStdString(type);
                if (!mime->hasFormat(format)) {
                    mime->setData(format, QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                     static_cast<qsizetype>(bytes.size())));
                }
            }
        }
        clipboard->setMimeData(mime, QClipboard::Clipboard);
    });
}

std::stop_token QtClipboardPasteboard::stringFetchedToken()
{
    std::lock_guard lock(m_fetch->mutex);
    return m_fetch->fetched.get_token();
}

} // namespace sayvelo
