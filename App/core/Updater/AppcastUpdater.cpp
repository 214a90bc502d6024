// The checks and the download run on the pool; every decision and dialog on the main thread.
#include "Updater/AppcastUpdater.hpp"

#include "Updater/UpdateAlerts.hpp"

#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Support/PrivateFolder.hpp>
#include <TranscriptionKit/HTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <fstream>
#include <iterator>
#include <system_error>

namespace sayvelo {
namespace {

namespace fs = std::filesystem;

// Runs two jobs on the pool: one fetches the feed and picks an item, the other downloads that
// item's file and verifies it. Both turn their expected errors into an outcome, which returns to
// the main thread through a token-guarded reply. A check starts from the timer or from the user,
// and one in-flight flag lets both share a running check. Whether dialogs appear depends on a user
// waiting when the reply arrives, not on who started the check. A download follows only from the
// Download button, and stop() cancels and resets all of this.
constexpr std::chrono::seconds kFeedTimeout{30};
constexpr std::chrono::seconds kDownloadTimeout{60};

using CheckOutcome = Outcome<std::optional<AppcastItem>, UpdateError>;
using DownloadOutcome = Outcome<fs::path, UpdateError>;

// Runs on a pool thread and reads no updater members. A success holding no item means the feed was
// read but offers nothing to install, which finishCheck treats differently from a failure.
CheckOutcome fetchBestUpdate(HTTPClient &http, const std::string &feedURL,
                             const std::string &runningVersion, std::stop_token stop)
{
    try {
        HTTPRequest request;
        request.url = feedURL;
        request.setHeader("Accept", "application/rss+xml, application/xml, text/xml");
        request.timeout = kFeedTimeout;
        request.deadline = kFeedTimeout;
        std::string body;
        bool tooLarge = false;
        request.onBodyPiece = [&](std::string_view piece) {
            // The size is tested before the piece is appended, so the body never grows past
            // 4,194,304 bytes. A piece that lands exactly on the limit is kept; one byte more sets
            // the flag and refuses the piece.
            if (static_cast<std::int64_t>(body.size() + piece.size()) >
                AppcastUpdater::kMaxFeedBytes) {
                tooLarge = true;
                return false;
            }
            body.append(piece);
            return true;
        };
        HTTPResponse response;
        try {
            response = http.send(request, stop);
        } catch (const TranscriptionError &error) {
            // Refusing a piece can make send throw as well. That throw is swallowed so the cause
            // is reported as an oversized feed; any other one goes on to the outer handler and
            // becomes a network error.
            if (!tooLarge) {
                throw;
            }
        }
        // Tested outside the handler, so a refused body is rejected whether send threw or returned
        // normally.
        if (tooLarge) {
            return CheckOutcome::failure(UpdateError::invalidFeed("the feed is too large"));
        }
        if (response.status != 200) {
            return CheckOutcome::failure(UpdateError::httpError(response.status));
        }
        // Parsing stays inside the try block because a malformed feed throws UpdateError, which
        // the first handler below passes on unchanged.
        return CheckOutcome::success(Appcast::bestUpdate(Appcast::parse(body), runningVersion));
    } catch (const UpdateError &error) {
        return CheckOutcome::failure(error);
    } catch (const TranscriptionError &error) {
        return CheckOutcome::failure(UpdateError::networkError(error.reason()));
    }
}

// The last path segment of the address, reduced to characters safe in a file name, so a feed
// can never steer the file outside the download folder.
std::string fileNameFor(const AppcastItem &item)
{
    std::string_view url = item.enclosureURL;
    url = url.substr(0, url.find_first_of("?#"));
    const auto schemeEnd = url.find("://");
    // The search starts after "://" so the scheme's own slashes are not taken for the path. With
    // "https" the separator is at index 5 and the search begins at 8. An address with only a host
    // has no path and ends up with the fallback name.
    const auto pathStart = url.find('/', schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3);
    std::string_view segment;
    if (pathStart != std::string_view::npos) {
        const auto path = url.substr(pathStart);
        segment = path.substr(path.rfind('/') + 1);
    }
    std::string name;
    // Unsafe characters are dropped, not replaced. A last segment of "..my%20app.zip" becomes
    // "..my20app.zip" here, and the loop below then strips the leading dots to give "my20app.zip".
    for (char c : segment) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (safe) {
            name.push_back(c);
        }
    }
    // Removing leading dots keeps the result from being "." or ".." or a hidden file. A segment
    // made only of dots becomes empty and takes the fallback name.
    while (!name.empty() && name.front() == '.') {
        name.erase(name.begin());
    }
    return name.empty() ? "Sayvelo-update" : name;
}

// Writes to a ".part" file, checks it, then renames it, so a file gets its final name only after
// the length and signature tests pass. Every failure is thrown as an UpdateError and meets in the
// one handler that removes the partial file.
DownloadOutcome downloadAndVerify(HTTPClient &http, const AppcastItem &item,
                                  const UpdatePublicKey &key, const fs::path &folder,
                                  std::stop_token stop)
{
    const fs::path target = folder / fileNameFor(item);
    const fs::path partial = fs::path(target).concat(".part");
    std::error_code ignored;
    try {
        // A stated length over the limit is refused before anything touches the disk or the
        // network. A feed that states no length is held to the same limit while the bytes arrive.
        if (item.enclosureLength && *item.enclosureLength > AppcastUpdater::kMaxDownloadBytes) {
            throw UpdateError::invalidSignature("the update is larger than allowed");
        }
        // Another user who could reach the folder could swap the checked file for their own.
        if (const auto error = PrivateFolder::ensure(folder)) {
            throw UpdateError::storageError("the download folder is not private to this user (" +
                                            error.message() + ")");
        }
        std::error_code error;
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw UpdateError::storageError("the file could not be created");
        }
        std::int64_t received = 0;
        bool tooLarge = false;
        HTTPRequest request;
        request.url = item.enclosureURL;
        request.timeout = kDownloadTimeout;
        request.onBodyPiece = [&](std::string_view piece) {
            received += static_cast<std::int64_t>(piece.size());
            // Counting before writing stops an overlong body early. With a stated length of 1000,
            // a piece that brings the total to 1001 is refused and not written.
            if (received > AppcastUpdater::kMaxDownloadBytes ||
                (item.enclosureLength && received > *item.enclosureLength)) {
                tooLarge = true;
                return false;
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            return static_cast<bool>(out);
        };
        HTTPResponse response;
        try {
            response = http.send(request, stop);
        } catch (const TranscriptionError &failure) {
            if (!tooLarge) {
                throw UpdateError::networkError(failure.reason());
            }
        }
        if (tooLarge) {
            throw UpdateError::invalidSignature("the download is longer than the feed states");
        }
        if (response.status != 200) {
            throw UpdateError::httpError(response.status);
        }
        // Closing flushes the buffered bytes, so a write error that shows up only now is still
        // caught by the stream test that follows. It must also come before the file is read back.
        out.close();
        if (!out) {
            throw UpdateError::storageError("the file could not be written");
        }
        // Longer bodies were already refused above, so a difference here means bytes are missing:
        // 999 received for 1000 stated fails.
        if (item.enclosureLength && received != *item.enclosureLength) {
            throw UpdateError::invalidSignature("the download is shorter than the feed states");
        }
        // The signature is checked over the bytes read back from disk, so it covers what was
        // stored and not merely what was received.
        std::ifstream in(partial, std::ios::binary);
        const std::string contents{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
        if (!key.verify(contents, item.edSignature)) {
            throw UpdateError::invalidSignature("the Ed25519 signature does not match");
        }
        // Both names are in the same folder, so this is a plain rename, and it replaces a file
        // left there by an earlier download of the same name.
        fs::rename(partial, target, error);
        if (error) {
            throw UpdateError::storageError(error.message());
        }
        return DownloadOutcome::success(target);
    } catch (const UpdateError &error) {
        // The error-code overload keeps a failed removal from throwing and hiding the original
        // error.
        fs::remove(partial, ignored);
        return DownloadOutcome::failure(error);
    }
}

} // namespace

AppcastUpdater::AppcastUpdater(Config config, Services services, UpdateEngineDelegate &delegate)
    : m_config(std::move(config)), m_services(services), m_delegate(delegate),
      m_log(Log::make("Updater"))
{
}

AppcastUpdater::~AppcastUpdater()
{
    stop();
}

// Stopping first makes a repeated call harmless: the old timer and check are abandoned before new
// ones begin, so two schedules never run side by side.
void AppcastUpdater::start()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    stop();
    runCheck(Origin::Scheduled);
    scheduleNext();
}

void AppcastUpdater::stop()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_timer) {
        m_services.clock.cancel(*m_timer);
        m_timer.reset();
    }
    // A stop source stays stopped once asked, so a fresh one is needed or jobs started later would
    // begin already cancelled.
    m_stop.request_stop();
    m_stop = std::stop_source();
    // Dead tokens make pending replies return early, so finishCheck and finishDownload will not
    // clear the flags. They are cleared here instead; otherwise a later start would find a check
    // or download that never ends.
    m_tokens.invalidateTokens();
    m_checkInFlight = false;
    m_userWaiting = false;
    m_downloading = false;
}

void AppcastUpdater::checkForUpdates()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_userWaiting) {
        return;
    }
    m_userWaiting = true;
    m_services.alerts.present(
        {UpdateAlert::Kind::Checking, "Checking for updates…", "", {"Cancel"}},
        [this, token = m_tokens.token()](std::size_t) {
            if (token.isAlive()) {
                // The check goes on quietly; only its dialogs are no longer wanted.
                m_userWaiting = false;
            }
        });
    // If a scheduled check is already running, the user simply joins it: finishCheck sees the
    // waiting flag and shows that check's result.
    if (!m_checkInFlight) {
        runCheck(Origin::User);
    }
}

void AppcastUpdater::scheduleNext()
{
    // The timer fires on the clock's thread; the check itself starts on the main thread.
    m_timer = m_services.clock.schedule(
        m_config.checkInterval, [this, token = m_tokens.token(), &queue = m_services.mainQueue] {
            // The token is tested on the main thread, the same thread that invalidates it in
            // stop(), so the updater cannot go away between the test and the calls below.
            queue.post([this, token] {
                if (!token.isAlive()) {
                    return;
                }
                // A tick that meets a running check starts no second one, but the next tick is
                // still armed below.
                if (!m_checkInFlight) {
                    runCheck(Origin::Scheduled);
                }
                scheduleNext();
            });
        });
}

void AppcastUpdater::runCheck(Origin origin)
{
    m_checkInFlight = true;
    m_log->info("update.check origin={}", origin == Origin::User ? "user" : "scheduled");
    m_services.pool.postTaskAndReply(
        [&http = m_services.http, url = m_config.feedURL, running = m_config.runningVersion,
         stop = m_stop.get_token()] { return fetchBestUpdate(http, url, running, stop); },
        m_services.mainQueue,
        [this, token = m_tokens.token()](CheckOutcome outcome) {
            if (!token.isAlive()) {
                (void)outcome.hasValue();
                return;
            }
            finishCheck(std::move(outcome));
        });
}

void AppcastUpdater::finishCheck(CheckOutcome outcome)
{
    m_checkInFlight = false;
    // The flag is copied and cleared before any dialog or delegate call, so a new request made
    // from one of those is not mistaken for this one.
    const bool userWaiting = m_userWaiting;
    m_userWaiting = false;
    if (userWaiting) {
        m_services.alerts.dismiss(UpdateAlert::Kind::Checking);
    }
    if (!outcome.hasValue()) {
        m_log->warn("update.check.failed reason=\"{}\"", outcome.error().reason());
        if (userWaiting) {
            presentError(outcome.error());
        }
        // The delegate hears nothing about a failed check, so whatever it learned from an earlier
        // one stands.
        return;
    }
    const auto &found = outcome.value();
    if (!found) {
        m_log->info("update.check.none");
        m_delegate.didNotFindUpdate();
        if (userWaiting) {
            m_services.alerts.present({UpdateAlert::Kind::UpToDate,
                                       "You're up to date!",
                                       "Sayvelo " + m_config.runningDisplayVersion +
                                           " is currently the newest version available.",
                                       {"OK"}},
                                      [](std::size_t) {});
        }
        return;
    }
    const AppcastItem item = *found;
    m_log->info("update.check.found version={} build={}", item.displayVersion, item.version);
    // The delegate is told before the waiting test, so an update found in the background still
    // reaches it without a dialog.
    m_delegate.didFindValidUpdate(item);
    if (!userWaiting) {
        return;
    }
    m_services.alerts.present(
        {UpdateAlert::Kind::UpdateAvailable,
         "Version " + item.displayVersion + " available",
         "Sayvelo " + item.displayVersion + " is available; you have " +
             m_config.runningDisplayVersion +
             ". Download it now? Its signature is checked before it is offered to you.",
         {"Download", "Later"}},
        [this, token = m_tokens.token(), item](std::size_t button) {
            // Index 0 is Download. Later is index 1, and closing the dialog also picks it as the
            // last button.
            if (token.isAlive() && button == 0) {
                download(item);
            }
        });
}

void AppcastUpdater::download(const AppcastItem &item)
{
    // One download at a time, since two for the same item would write the same partial file. A
    // second request is dropped silently.
    if (m_downloading) {
        return;
    }
    m_downloading = true;
    m_log->info("update.download version={}", item.displayVersion);
    m_services.pool.postTaskAndReply(
        [&http = m_services.http, item, key = m_config.publicKey, folder = m_config.downloadFolder,
         stop = m_stop.get_token()] { return downloadAndVerify(http, item, key, folder, stop); },
        m_services.mainQueue,
        [this, token = m_tokens.token(), item](DownloadOutcome outcome) {
            if (!token.isAlive()) {
                (void)outcome.hasValue();
                return;
            }
            finishDownload(item, std::move(outcome));
        });
}

void AppcastUpdater::finishDownload(const AppcastItem &item, DownloadOutcome outcome)
{
    // Cleared before the outcome is examined, so the user can try again after a failure.
    m_downloading = false;
    if (!outcome.hasValue()) {
        m_log->warn("update.download.failed reason=\"{}\"", outcome.error().reason());
        presentError(outcome.error());
        return;
    }
    const auto &file = outcome.value();
    m_log->info("update.download.verified version={}", item.displayVersion);
    // The folder is opened first because the dialog's text tells the user it is already open.
    m_services.alerts.revealFile(file);
    m_services.alerts.present({UpdateAlert::Kind::Downloaded,
                               "Sayvelo " + item.displayVersion + " is ready",
                               "The update's signature checks out. Its folder is open: install " +
                                   file.filename().string() + " from there, then restart Sayvelo.",
                               {"OK"}},
                              [](std::size_t) {});
}

void AppcastUpdater::presentError(const UpdateError &error)
{
    m_services.alerts.present(
        {UpdateAlert::Kind::Failed, "Update Error!", error.userMessage(), {"OK"}},
        [](std::size_t) {});
}

} // namespace sayvelo
