// The dictionary and upload pages as the main window shows them: disabled under Coming Soon.
#include "WorkspaceTestSupport.hpp"
#include "WindowTestSupport.hpp"

#include "Main/ComingSoonOverlay.hpp"
#include "Main/MainDetail.hpp"
#include "Main/MainShell.hpp"

#include <Workspace/DictionaryPage.hpp>
#include <Workspace/UploadPage.hpp>
#include <Workspace/WorkspaceScreens.hpp>

#include <App/AccountServices.hpp>
#include <App/AppPlatform.hpp>
#include <Core/ThreadPool.hpp>
#include <Sync/AuthState.hpp>
#include <Workspace/UploadQueueModel.hpp>

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace sayvelo {
namespace {

// Builds the main shell with the workspace screens registered and walks its sections to check how
// the two pages are presented. Selecting a section in the shell's model changes the detail pane's
// current widget, which for these pages is a frame holding the page and an overlay. The test
// checks that the page is disabled and the overlay lies on top, then that a second visit to Upload
// gets a new page. The class here fills the shell's update slot and reports no update.
class NoUpdates final : public AppUpdates {
public:
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override {}
};

TEST(WorkspaceInMainWindow, BothPagesAreDisabledAndLetNoPointerThrough)
{
    test::DictionaryFixture f;
    ThreadPool pool{1};
    AuthState auth;
    UnconnectedCloudAccount cloud;
    NoUpdates updates;
    MainScreens screens;
    // The screens have to be registered before the set is moved into the shell.
    registerWorkspaceScreens(screens, *f.settings, f.queue);
    MainShell shell(ShellContext{f.queue, pool, *f.settings, auth, cloud, updates, nullptr,
                                 [](const NavigationTarget &) {}},
                    std::move(screens));
    shell.resize(1080, 720);
    shell.show();

    // Gives null when the section's widget is not such a frame. The visit to Home below ignores
    // the result.
    const auto wrapped = [&](SidebarSection section) -> ComingSoonFrame * {
        shell.model().select(section);
        return qobject_cast<ComingSoonFrame *>(shell.detail()->current());
    };
    QPointer<UploadPage> firstUpload;
    for (SidebarSection section : {SidebarSection::Dictionary, SidebarSection::Upload}) {
        ComingSoonFrame *frame = wrapped(section);
        ASSERT_NE(frame, nullptr);
        QWidget *page = frame->screen();
        if (section == SidebarSection::Dictionary) {
            ASSERT_NE(qobject_cast<DictionaryPage *>(page), nullptr);
        } else {
            firstUpload = qobject_cast<UploadPage *>(page);
            ASSERT_TRUE(firstUpload);
        }
        EXPECT_FALSE(page->isEnabled());
        // childAt() expects the shell's own coordinates and returns the innermost visible child
        // there. Getting the overlay means that it covers the page at this point.
        const QPoint middle = page->mapTo(&shell, page->rect().center());
        EXPECT_EQ(shell.childAt(middle), frame->overlay());
    }

    // Leaving the upload page and coming back shows a new page with an empty queue.
    firstUpload->queue().append("/home/me/standup.m4a");
    // Upload is still the current section after the loop, so the test has to leave it before it
    // can come back.
    wrapped(SidebarSection::Home);
    auto *again = qobject_cast<UploadPage *>(wrapped(SidebarSection::Upload)->screen());
    ASSERT_NE(again, nullptr);
    // The QPointer reads null once the first page is deleted, so the check holds even if the new
    // page reuses its address.
    EXPECT_NE(again, firstUpload.data());
    EXPECT_TRUE(again->queue().empty());
}

} // namespace
} // namespace sayvelo
