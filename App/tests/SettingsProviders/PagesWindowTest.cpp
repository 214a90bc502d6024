// The Models and Integrations pages as widgets on the offscreen platform, with screenshots.
#include "WindowTestSupport.hpp"
#include "ProvidersTestSupport.hpp"

#include <App/AppPlatform.hpp>
#include <Core/ManualMainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Integrations/IntegrationsPage.hpp>
#include <Models/ModelsPage.hpp>
#include <PersistenceKit/CalendarStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <SettingsKit/InMemoryKeychainStore.hpp>
#include <TestSupport/RealClock.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>

#include <DesignSystem/PillButton.hpp>
#include <DesignSystem/SayveloColor.hpp>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>

namespace sayvelo {
namespace {

struct CountingUpdates final : AppUpdates {
    std::optional<std::string> availableUpdateVersion() const override { return std::nullopt; }
    void checkForUpdates() override { ++checks; }
    int checks = 0;
};

// The main window's paper behind a page shown on its own: a window holding the page.
std::unique_ptr<QWidget> onPaper(QWidget &page, QSize size)
{
    auto window = std::make_unique<QWidget>();
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, SayveloColor::paper.color());
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout reparents the page to the window, which then deletes it. The page must therefore
    // come from new, and it lives no longer than the returned pointer.
    layout->addWidget(&page);
    window->resize(size);
    window->show();
    return window;
}

// Jumps the animation clock two seconds ahead, then handles the pending events so that layouts and
// repaints catch up. It does not run a ManualMainQueue, so replies waiting there stay undelivered.
void settleWidgets()
{
    test::testAnimationClock().advance(2.0);
    QApplication::processEvents();
}

// Gives object names, not captions, in the order findChildren finds them, with "(off)" added for a
// disabled pill. Hidden pills are listed too, so an exact match also proves that no other pill
// exists under the holder.
QStringList buttonTitles(QWidget &holder)
{
    QStringList titles;
    for (auto *pill : holder.findChildren<PillButton *>()) {
        titles << pill->objectName() + (pill->isEnabled() ? QString() : QStringLiteral("(off)"));
    }
    return titles;
}

TEST(PagesWindowTest, ModelsPageShowsEachRowsControlsAndTheActiveChip)
{
    test::ProvidersFixture fixture;
    test::TempDir documents;
    // No Download pill is clicked here, so the loopback address is just a value to build the
    // downloader with.
    ModelDownloader downloader(std::make_shared<CurlHTTPClient>(test::realClock()), "http://127.0.0.1:9",
                               documents.path());
    // One model already on disk, of a known size.
    const auto file = *downloader.modelFile("openai_whisper-small");
    std::filesystem::create_directories(file.parent_path());
    // Four header bytes plus 465996 fillers make 466000 bytes. Divided by 1,000,000 that is 0.466,
    // shown as "0.5 MB" below; division by 1024 twice would give 0.4. The stream is a temporary,
    // so the file is flushed and closed at the end of this statement, before the page looks at the
    // disk.
    std::ofstream(file, std::ios::binary) << "lmgg" << std::string(466000 - 4, 'x');
    auto *page_ = new ModelsPage(*fixture.settings, fixture.queue, downloader, &fixture.worker);
    auto &page = *page_;
    // The window is declared after the fixture and the downloader, so it is destroyed first and
    // takes the page with it while both still exist.
    const auto window = onPaper(page, QSize(900, 860));
    fixture.settle();
    settleWidgets();

    EXPECT_EQ(buttonTitles(*page.controls("openai_whisper-base")), QStringList{"Download"});
    // A model on disk that is not the active one offers both actions, while the absent base model
    // above offers just its download.
    EXPECT_EQ(buttonTitles(*page.controls("openai_whisper-small")),
              (QStringList{"Use", "Remove"}));
    EXPECT_EQ(buttonTitles(*page.controls("qwen2.5-3b-instruct")),
              QStringList{"Coming soon(off)"});
    EXPECT_EQ(page.findChild<QLabel *>(QStringLiteral("modelDetail_openai_whisper-small"))->text(),
              QStringLiteral("0.5 MB \u00b7 Balanced"));
    // Chips can be present but hidden, so the visible ones are counted: exactly one row may claim
    // to be active.
    int chips = 0;
    for (auto *chip : page.findChildren<QLabel *>(QStringLiteral("activeChip"))) {
        chips += chip->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(chips, 1);
    test::saveScreenshotOnPaper(*window, QStringLiteral("models"));

    QTest::mouseClick(page.controls("openai_whisper-small")->findChild<PillButton *>("Use"),
                      Qt::LeftButton);
    // The pill changes its name once the choice has gone through the worker and its reply has run,
    // so the pill found before the click must not be looked up as "Use" again.
    fixture.settle();
    settleWidgets();
    EXPECT_EQ(buttonTitles(*page.controls("openai_whisper-small")),
              (QStringList{"In use(off)", "Remove"}));
}

TEST(PagesWindowTest, IntegrationsPageCardsAndTheirButtons)
{
    test::TempDir folder;
    Database database(folder.file("sayvelo.sqlite"));
    InMemoryKeychainStore keychain;
    FixedClock clock{Instant{std::chrono::seconds(1'700'000'000)}};
    // The account is written before the page is built, through a short-lived store on the same
    // database, so the page's first read finds it.
    CalendarStore(database, keychain, clock)
        .saveToken(GoogleCalendarToken{.accountID = "acc",
                                       .email = "ana@example.com",
                                       .accessToken = "token",
                                       .refreshToken = std::nullopt,
                                       .expiresAt = {},
                                       .scopes = "calendar.readonly",
                                       .updatedAt = {}});
    CountingUpdates updates;
    ThreadPool pool(1);
    ManualMainQueue queue;
    auto *page_ = new IntegrationsPage(database, clock, pool, queue, updates, false);
    auto &page = *page_;
    const auto window = onPaper(page, QSize(900, 640));
    // Only widgets are settled here. The account read still waits for the queue, which keeps the
    // unconnected state on show for the next two checks.
    settleWidgets();

    const auto card = [&page](const char *name) {
        return page.findChild<QWidget *>(QStringLiteral("integration_") + name);
    };
    // Until the stored accounts are read the card offers to connect.
    EXPECT_NE(card("calendar")->findChild<PillButton *>("Connect"), nullptr);
    EXPECT_FALSE(card("calendar")->findChild<PillButton *>("Disconnect")->isVisibleTo(&page));
    // Runs replies until the pool's read has arrived. It asserts rather than expects, because the
    // titles and subtitle below depend on the account being there.
    ASSERT_TRUE(queue.runUntil([&] { return page.model().accountCount() == 1; }));
    settleWidgets();
    EXPECT_EQ(buttonTitles(*card("calendar")), (QStringList{"Sync now", "Disconnect"}));
    EXPECT_EQ(card("calendar")->findChild<QLabel *>("subtitle")->text(),
              QStringLiteral("Connected as ana@example.com. 1 account."));
    // Not even a hidden pill may exist on this card, since buttonTitles would list it.
    EXPECT_TRUE(buttonTitles(*card("crash")).isEmpty());
    // These clicks and the docs click must neither reach the update checker nor take the account
    // out of the store. Both are verified before the updates pill is pressed, so the later count
    // of 1 belongs to that press alone.
    for (const char *title : {"Sync now", "Disconnect"}) {
        QTest::mouseClick(card("calendar")->findChild<PillButton *>(title), Qt::LeftButton);
    }
    QTest::mouseClick(card("mcp")->findChild<PillButton *>("View docs"), Qt::LeftButton);
    EXPECT_EQ(updates.checks, 0);
    EXPECT_EQ(CalendarStore(database, keychain, clock).allAccounts().size(), 1u);
    QTest::mouseClick(card("updates")->findChild<PillButton *>("Check for Updates"),
                      Qt::LeftButton);
    EXPECT_EQ(updates.checks, 1);
    test::saveScreenshotOnPaper(*window, QStringLiteral("integrations"));
}

} // namespace
} // namespace sayvelo
