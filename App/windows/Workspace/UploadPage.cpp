// The upload page: its drop zone and the queue of dropped files.
#include "Workspace/UploadPage.hpp"

#include "Settings/SettingsPane.hpp"
#include "Workspace/WorkspacePageSupport.hpp"

#include <Workspace/UploadQueueModel.hpp>

#include <DesignSystem/FontDesign.hpp>
#include <DesignSystem/SayveloCard.hpp>
#include <DesignSystem/SayveloColor.hpp>
#include <DesignSystem/SayveloPage.hpp>
#include <DesignSystem/SectionHeader.hpp>
#include <DesignSystem/SymbolIcon.hpp>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>

namespace sayvelo {

namespace {

// The local files a drag carries; remote addresses and plain text give none.
QList<QUrl> localFiles(const QMimeData *data)
{
    QList<QUrl> files;
    // A drag may come without data or without addresses; both give an empty list, which the
    // callers treat as a refusal.
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl &url : data->urls()) {
        // A mixed drag keeps its local part: one file address and one web address yield one file.
        if (url.isLocalFile()) {
            files << url;
        }
    }
    return files;
}

// Makes a fixed square label for a symbol, drawn for the parent's pixel ratio so it stays sharp on
// scaled displays. If the first symbol gives no pixmap, `fallback` is tried; if that fails too,
// the label stays blank but keeps its space.
QLabel *symbolLabel(const char *symbol, const char *fallback, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    QPixmap pixmap = SymbolIcon::pixmap(symbol, size, SayveloColor::sayveloDeep,
                                        parent->devicePixelRatioF());
    if (pixmap.isNull()) {
        pixmap = SymbolIcon::pixmap(fallback, size, SayveloColor::sayveloDeep,
                                    parent->devicePixelRatioF());
    }
    label->setPixmap(pixmap);
    label->setFixedSize(size, size);
    return label;
}

// The card that accepts dragged files and hands each one on, in the order of the drop.
class DropZone final : public SayveloCard {
public:
    // `onFile` must hold a callable, since a drop invokes it unchecked. Qt sends drag events only
    // to widgets that accept drops, so the flag is set from the start.
    DropZone(std::function<void(const QUrl &)> onFile, QWidget *parent)
        : SayveloCard(16, parent), m_onFile(std::move(onFile))
    {
        setAcceptDrops(true);
    }

protected:
    void dragEnterEvent(QDragEnterEvent *event) override { acceptFiles(*event); }
    void dragMoveEvent(QDragMoveEvent *event) override { acceptFiles(*event); }
    void dropEvent(QDropEvent *event) override
    {
        // The data is examined again at the drop, with the same filter as during the drag, so what
        // was accepted while hovering is what gets delivered.
        const auto files = localFiles(event->mimeData());
        if (files.isEmpty()) {
            event->ignore();
            return;
        }
        // The drop is answered before the files are handed on, and the list is a local copy, so
        // the callbacks do not depend on the event's data.
        event->acceptProposedAction();
        for (const QUrl &file : files) {
            m_onFile(file);
        }
    }

private:
    // Takes the base class `QDropEvent`, from which both the enter and the move event derive, so
    // one check serves the two handlers. Accepting the enter event is what lets the later move and
    // drop events arrive.
    static void acceptFiles(QDropEvent &event)
    {
        if (localFiles(event.mimeData()).isEmpty()) {
            event.ignore();
        } else {
            event.acceptProposedAction();
        }
    }

    std::function<void(const QUrl &)> m_onFile;
};

} // namespace

UploadPage::UploadPage(QWidget *parent)
    : QWidget(parent), m_queue(std::make_unique<UploadQueueModel>())
{
    setObjectName("uploadPage");
    SayveloPage *page = addPaperPage(*this);
    page->addWidget(new SectionHeader(
        QStringLiteral("Upload"), QStringLiteral("Transcribe audio files without hitting the hotkey.")));

    m_dropZone = new DropZone(
        [this](const QUrl &file) { m_queue->append(file.toLocalFile().toStdString()); }, nullptr);
    m_dropZone->setObjectName("uploadDropZone");
    auto *zone = new QWidget;
    auto *zoneStack = new QVBoxLayout(zone);
    zoneStack->setContentsMargins(0, 24, 0, 24);
    zoneStack->setSpacing(12);
    zoneStack->addWidget(symbolLabel("square.and.arrow.up.circle", "square.and.arrow.up", 44, zone),
                         0, Qt::AlignHCenter);
    auto *title = SettingsPane::label(localizedText("Drop audio files"),
                                      systemFont(15, QFont::DemiBold, FontDesign::Serif),
                                      SayveloColor::ink, false, zone);
    zoneStack->addWidget(title, 0, Qt::AlignHCenter);
    auto *formats = SettingsPane::label(localizedText(".wav · .m4a · .mp3 · .flac · .ogg"),
                                        systemFont(11), SayveloColor::muted, false, zone);
    zoneStack->addWidget(formats, 0, Qt::AlignHCenter);
    m_dropZone->setContent(zone);
    page->addWidget(m_dropZone);

    m_queueSection = new QWidget;
    m_queueSection->setObjectName("uploadQueue");
    m_queueLayout = new QVBoxLayout(m_queueSection);
    m_queueLayout->setContentsMargins(0, 0, 0, 0);
    m_queueLayout->setSpacing(8);
    // The heading is the layout's first item, and `addRow()` appends cards after it, so they stay
    // in drop order.
    m_queueLayout->addWidget(new SectionHeader(QStringLiteral("Queue")));
    m_queueSection->hide();
    page->addWidget(m_queueSection);

    // Treats every change as one file appended at the end: it adds a card for the last file only
    // and leaves earlier cards alone. A queue change that removed, reordered or added several
    // files at once would need a different handler, and `back()` requires a non-empty list.
    m_queue->setOnChanged([this] {
        addRow(m_queue->files().back());
        m_queueSection->show();
    });
}

// Defined where `UploadQueueModel` is complete, as the `unique_ptr` member needs in order to
// delete it.
UploadPage::~UploadPage() = default;

QStringList UploadPage::shownNames() const
{
    QStringList names;
    for (const QLabel *name : m_names) {
        names << name->text();
    }
    return names;
}

// Builds one card from the path's display name and adds it below the existing ones; the full path
// stays in the queue.
void UploadPage::addRow(const std::string &path)
{
    auto *card = new SayveloCard(12, m_queueSection);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // This icon has no alternative, so the same symbol is passed twice.
    layout->addWidget(symbolLabel("waveform", "waveform", 16, row));
    auto *name = SettingsPane::label(
        QString::fromStdString(UploadQueueModel::displayName(path)), systemFont(13),
        SayveloColor::ink, false, row);
    layout->addWidget(name);
    layout->addStretch(1);
    layout->addWidget(SettingsPane::label(localizedText("Queued"), systemFont(11),
                                          SayveloColor::muted, false, row));
    card->setContent(row);
    m_queueLayout->addWidget(card);
    // From the second file on the section is already visible, and a card added to it then would
    // not be shown at once by itself.
    card->show();
    // Kept in the order of the cards, which is the order `shownNames()` returns.
    m_names.push_back(name);
}

} // namespace sayvelo
