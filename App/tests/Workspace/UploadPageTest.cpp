// The upload page under synthetic drags: what it takes, in which order, and what it refuses.
#include "WindowTestSupport.hpp"

#include <Workspace/UploadPage.hpp>

#include <Workspace/UploadQueueModel.hpp>

#include <DesignSystem/SayveloCard.hpp>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Sends a drag carrying `data` into the drop zone and, when it is taken, drops it; answers
// whether the zone accepted the drag.
bool dragAndDrop(UploadPage &page, const QMimeData &data)
{
    QWidget *zone = page.dropZone();
    const QPoint at = zone->rect().center();
    // The event keeps a pointer to the data and does not copy it, so `data` has to live until both
    // events are handled.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() returns after the zone has handled the event, so its answer can be read on the
    // next line.
    QApplication::sendEvent(zone, &enter);
    // A drag that was refused never leads to a drop, so none is sent.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
    // True therefore means that the zone accepted both the drag and the drop.
    return drop.isAccepted();
}

// Wraps the paths as file URLs, in the order given, which is the form a file manager's drag has.
bool dropFiles(UploadPage &page, const QStringList &paths)
{
    QMimeData data;
    QList<QUrl> urls;
    for (const QString &path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data.setUrls(urls);
    return dragAndDrop(page, data);
}

TEST(UploadPage, DroppedFilesQueueInOrderWithDuplicatesAndFolders)
{
    UploadPage page;
    page.resize(760, 560);
    page.show();
    EXPECT_FALSE(page.queueSection()->isVisible()) << "no Queue before the first drop";
    test::saveScreenshotOnPaper(page, "upload-page");

    ASSERT_TRUE(dropFiles(page, {"/home/me/Audio/standup.m4a", "/home/me/Audio/call.wav",
                                 "/home/me/notes.txt"}));
    EXPECT_TRUE(page.queueSection()->isVisible());
    EXPECT_EQ(page.shownNames(), (QStringList{"standup.m4a", "call.wav", "notes.txt"}));

    // Dropping a queued file again adds a second entry instead of moving or skipping it, and a
    // folder is queued as one entry. New entries go to the end.
    ASSERT_TRUE(dropFiles(page, {"/home/me/Audio/call.wav"}));
    ASSERT_TRUE(dropFiles(page, {"/home/me/Recordings/"}));
    EXPECT_EQ(page.shownNames(),
              (QStringList{"standup.m4a", "call.wav", "notes.txt", "call.wav", "Recordings"}));
    // Position 3 is the repeated file. The queue keeps the full path, although the page shows only
    // its last component.
    EXPECT_EQ(page.queue().files().at(3), "/home/me/Audio/call.wav");
    test::saveScreenshotOnPaper(page, "upload-page-queue");
}

TEST(UploadPage, DragsWithoutALocalFileAreRefused)
{
    UploadPage page;
    page.show();

    QMimeData text;
    // A path sent as plain text is not a URL, so it does not count as a file even though it looks
    // like one.
    text.setText("/home/me/Audio/standup.m4a");
    EXPECT_FALSE(dragAndDrop(page, text));
    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/talk.mp3")});
    EXPECT_FALSE(dragAndDrop(page, remote));
    QMimeData nothing;
    nothing.setUrls({});
    EXPECT_FALSE(dragAndDrop(page, nothing));
    EXPECT_TRUE(page.queue().empty());
    EXPECT_FALSE(page.queueSection()->isVisible());

    // A mixed drag is taken; only its local file is queued.
    QMimeData mixed;
    // The name has to come back with its plain space and not in the percent-encoded form a URL
    // uses.
    mixed.setUrls({QUrl("https://example.com/talk.mp3"), QUrl::fromLocalFile("/tmp/a b.flac")});
    EXPECT_TRUE(dragAndDrop(page, mixed));
    EXPECT_EQ(page.shownNames(), QStringList{"a b.flac"});
}

// A trailing slash is dropped before the last component is taken, and all extensions stay. The
// root has no component, so it stands for itself.
TEST(UploadQueueModel, DisplayNameIsTheLastPathComponent)
{
    const struct {
        const char *path;
        const char *name;
    } cases[] = {
        {"/home/me/standup.m4a", "standup.m4a"},
        {"/home/me/Recordings/", "Recordings"},
        {"/home/me/archive.tar.gz", "archive.tar.gz"},
        {"/", "/"},
        {"bare", "bare"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(UploadQueueModel::displayName(c.path), c.name) << c.path;
    }
}

} // namespace
} // namespace sayvelo
