// Building the services in their fixed order, and the start-up jobs.
#include "App/AppEnvironment.hpp"

#include "App/StartupSequence.hpp"
#include "Cloud/BackendSelector.hpp"
#include "Cloud/CloudService.hpp"
#include "Cloud/ProductCloud.hpp"
#include "Cloud/ProviderAddresses.hpp"
#include "Dictation/DictationCoordinator.hpp"
#include "Home/DictationControl.hpp"
#include "Dictation/DictationEngineFactory.hpp"
#include "Dictation/DictationOverlay.hpp"
#include "Dictation/DictationPaster.hpp"
#include "Dictation/DictationRecorder.hpp"
#include "App/WindowControllers.hpp"
#include "Permissions/PermissionsCoordinator.hpp"
#include "Sync/AuthState.hpp"

#include <AudioKit/AudioRecorder.hpp>
#include <Core/SystemClock.hpp>
#include <HotkeyKit/HotkeyRegistry.hpp>
#include <PersistenceKit/ConversationsStore.hpp>
#include <PersistenceKit/Database.hpp>
#include <PersistenceKit/FoldersStore.hpp>
#include <PersistenceKit/JSONLMigrator.hpp>
#include <PersistenceKit/NotesStore.hpp>
#include <PersistenceKit/SettingsKVStore.hpp>
#include <PersistenceKit/TranscriptionsStore.hpp>
#include <ProcessHostKit/SystemProcessRunner.hpp>
#include <ReasoningKit/HttpSession.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <SettingsKit/SystemDefaultsStore.hpp>
#include <SyncKit/AuthStore.hpp>
#include <TextInjectionKit/FastPastePaster.hpp>
#include <TextInjectionKit/PasteService.hpp>
#include <TextInjectionKit/Pasteboard.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>
#include <TranscriptionKit/ModelDownloader.hpp>
#include <TranscriptionKit/WebSocketTransport.hpp>
#include <VectorKit/HybridSearch.hpp>
#include <VectorKit/NLEmbedder.hpp>
#include <VectorKit/SemanticIndexer.hpp>
#include <VectorKit/VectorStore.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <utility>

namespace sayvelo {
namespace {

// Builds the application's services on the main thread, wires them together and runs their
// start-up work, with blocking parts sent to a small pool. Construction starts with the clock and
// settings, goes on to the database and what borrows it, and ends with the dictation coordinator
// and the background runner. runStartupJobs then chains asynchronous jobs, each passing control on
// through its Completion. The last job seeds the session mirror and starts a reader thread that
// hands account changes to the main queue one at a time. Tasks posted to that queue check a token
// first, which the destructor invalidates.
constexpr std::size_t kPoolThreads = 4;
// Handed to scheduleFlush on each local change that the stores report.
constexpr std::chrono::milliseconds kSyncDebounce{500};
constexpr std::chrono::seconds kPreviewDuration{5};
constexpr int kReciprocalRankConstant = 60;
constexpr float kSemanticThreshold = 0.3f;
// After the kernel refused a thread of the account's start, the next try waits this long.
constexpr std::chrono::seconds kThreadRetryDelay{1};

// Runs `work` and returns the description of what it threw, for jobs that log and carry on.
template <typename Work>
std::optional<std::string> failureOf(Work work)
{
    // An empty result means success. Only exceptions derived from std::exception become text;
    // anything else passes through to the caller. The text is copied because the exception object
    // does not outlive its handler.
    try {
        work();
        return std::nullopt;
    } catch (const std::exception &error) {
        return std::string(error.what());
    }
}

AppAlert dictationsNotKeptAlert(const std::string &reason)
{
    return {AppAlert::Kind::DictationsNotKept, "Dictations won't be kept",
            "Sayvelo couldn't open its database, so this session keeps its dictations in memory "
            "only: they will be gone when Sayvelo quits.\n\n" +
                reason};
}

} // namespace

// Services keep to the order in which they borrow one another: each `*m_...` argument must already
// be built when its line runs. The clock and both pools come from the initialiser list because the
// body hands them out. Moving a line up past something it dereferences would dereference a null
// pointer.
AppEnvironment::AppEnvironment(MainQueue &mainQueue, AppPlatform &platform)
    : m_log(Log::make("AppEnvironment")), m_mainQueue(mainQueue), m_platform(platform),
      m_deployment(DeploymentSettings::load()), m_clock(std::make_unique<SystemClock>()),
      m_pool(std::make_unique<ThreadPool>(kPoolThreads)),
      m_vectorLoader(std::make_unique<ThreadPool>(1))
{
    // Several constructors have side effects, so the order below is the order of building.
    m_settings = std::make_unique<SettingsStore>(
        std::make_unique<SystemDefaultsStore>(SystemDefaultsStore::standardPath()),
        std::make_unique<SecKeychainStore>("ai.sayvelo"));
    m_hotkeys = platform.makeHotkeyRegistry();
    m_recorder = std::make_unique<AudioRecorder>(*m_clock);
    m_paster = std::make_unique<PasteService>(platform.makePasteboard(),
                                              std::make_unique<FastPastePaster>(*m_clock),
                                              PasteService::kDefaultHoldForTargetApp, *m_clock);
    m_floatingPanel = platform.makeFloatingPanel();

    // Tries the database file first and an in-memory database second. Everything after this block
    // can rely on m_database being set, because the only other way out is the abort.
    try {
        m_database = std::make_unique<Database>(Database::defaultFileURL());
    } catch (const std::exception &error) {
        m_log->error("falling back to in-memory database: {}", Private{std::string(error.what())});
        m_databaseInMemory = true;
        try {
            m_database = Database::inMemory();
        } catch (const std::exception &) {
            m_log->critical("couldn't open any database");
            // abort runs no destructors, so the log is flushed by hand or the critical line could
            // be lost.
            m_log->flush();
            std::abort();
        }
        // Reached only once the in-memory database is open. `error` is still the failure to open
        // the file, since the inner handler names no exception of its own, so the user reads the
        // original reason.
        platform.presentAlert(dictationsNotKeptAlert(error.what()));
    }

    // The stores borrow the database by reference and do not need to know whether it is the file
    // or the in-memory one.
    m_transcriptionsStore = std::make_unique<TranscriptionsStore>(*m_database);
    m_notesStore = std::make_unique<NotesStore>(*m_database, *m_clock);
    m_foldersStore = std::make_unique<FoldersStore>(*m_database);
    m_conversationsStore = std::make_unique<ConversationsStore>(*m_database, *m_clock);
    m_embedder = std::make_unique<NLEmbedder>("en");
    m_vectorStore = std::make_unique<VectorStore>(*m_database, "note_embeddings", *m_clock,
                                                  m_vectorLoader.get());
    m_semanticIndexer =
        std::make_unique<SemanticIndexer>(*m_notesStore, *m_vectorStore, *m_embedder);
    m_hybridSearch =
        std::make_unique<HybridSearch>(*m_notesStore, *m_vectorStore, *m_embedder,
                                       kReciprocalRankConstant, kSemanticThreshold, *m_pool);
    m_permissions = std::make_unique<PermissionsCoordinator>(
        mainQueue, *m_pool, PermissionsCoordinator::systemPlatform());
    m_historyController = std::make_unique<HistoryWindowController>(*m_transcriptionsStore);

    // Without a backend the auth store, the sync engine and the URL all stay empty. That is why
    // the later account code tests these pointers before using them, while m_authState is built
    // either way and simply holds no session.
    if (auto backend = platform.buildAccountBackend(*m_database, mainQueue, *m_clock)) {
        m_authStore = std::move(backend->authStore);
        m_syncEngine = std::move(backend->syncEngine);
        m_supabaseURL = std::move(backend->supabaseURL);
    }
    m_authState = std::make_unique<AuthState>();
    m_updater = platform.makeUpdater(mainQueue, *m_clock);
    m_transcriptionPreview = platform.makeTranscriptionPreview(*m_clock);
    m_meetingNotifier = platform.makeMeetingNotifier();
    m_updateNotifier = platform.makeUpdateNotifier();
    m_cloud = platform.makeCloud(*m_settings, mainQueue, *m_clock);

    m_productCloud = std::make_unique<SettingsProductCloud>(
        *m_settings, CloudService::configuredBaseURL(m_deployment));
    m_backendSelector = std::make_unique<BackendSelector>(
        *m_settings, *m_productCloud, ProviderAddresses::fromDeployment(m_deployment));
    // One HTTP client is shared by the model downloader and the engine factory, and one downloader
    // by the factory and the modelDownloader() accessor. Shared ownership keeps each alive for as
    // long as any holder needs it.
    auto http = std::make_shared<CurlHTTPClient>(*m_clock);
    m_models = std::make_shared<ModelDownloader>(http);
    m_engines = std::make_unique<ProviderEngineFactory>(ProviderEngineFactory::Services{
        .http = http,
        .models = m_models,
        .processes = std::make_shared<SystemProcessRunner>(),
        .chatSession = std::make_shared<HttpSession>(*m_clock),
        .clock = m_clock.get(),
        .webSockets = defaultWebSocketTransportFactory()});
    m_dictationRecorder = std::make_unique<AudioKitDictationRecorder>(*m_recorder);
    m_dictationPaster = std::make_unique<PasteServiceDictationPaster>(*m_paster);
    // The coordinator borrows almost everything built above, including the two adapters just
    // before it, so it has to come after them.
    m_coordinator = std::make_unique<DictationCoordinator>(
        *m_settings, *m_hotkeys, *m_dictationRecorder, *m_dictationPaster, *m_transcriptionsStore,
        *m_floatingPanel, *m_backendSelector, *m_engines,
        DictationCoordinator::Runtime{*m_pool, mainQueue, *m_clock});
    m_dictationControl = std::make_unique<CoordinatorDictationControl>(*m_coordinator);

    // This controller receives the whole environment, so it follows the services above.
    // m_background is still null while its constructor runs.
    m_agentController = std::make_unique<AgentWindowController>(*this);
    // The coordinator and its callbacks live exactly as long as this object.
    m_coordinator->onPasteSucceeded = [this](const std::string &text) {
        handlePasteSucceeded(text);
    };
    m_coordinator->onCloudRequestCompleted = [this](int credits) {
        handleCloudRequestCompleted(credits);
    };
    m_background = std::make_unique<BackgroundJobs>(*m_pool, mainQueue);
}

// Invalidating the tokens turns main-queue tasks that are still pending into no-ops. The join then
// makes sure the reader thread no longer uses this object when the members start to go away.
AppEnvironment::~AppEnvironment()
{
    // Stop the change reader before the pool work it may be waiting on goes away.
    m_tokens.invalidateTokens();
    // The stop request ends both of the reader's waits: for the next change and for the main
    // thread to handle the current one. The second matters because the main thread is blocked in
    // the join below and cannot run the posted task that would otherwise release the reader.
    m_authChangeReader.request_stop();
    // The thread is not joinable when the change loop never started, for example without an
    // account backend.
    if (m_authChangeReader.joinable()) {
        m_authChangeReader.join();
    }
}

// The order of the jobs matters: each starts after the one before has called its `done`, so a job
// that forgot to call it would hold up all that follow. For that reason the jobs log their
// failures and call `done` regardless. A job whose environment has gone drops `done` instead,
// which ends the chain.
void AppEnvironment::runStartupJobs()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Every main window asks when it first shows; the jobs start loops whose streams admit one
    // reader each, so only the first request runs them.
    if (m_startupStarted) {
        return;
    }
    m_startupStarted = true;

    StartupSequence sequence;
    sequence.add("crashReporting", [this](Completion done) {
        m_platform.startCrashReporting(m_mainQueue);
        done();
    });
    sequence.add("legacyImport",
                 [this](Completion done) { runLegacyMigrationIfNeeded(std::move(done)); });
    sequence.add("dictation", [this](Completion done) {
        // The task is stored in a member because it must outlive this lambda: the start is still
        // running when the lambda returns.
        m_coordinatorStart = m_coordinator->start();
        m_coordinatorStart.startWithCompletion(
            [this, done = std::move(done), token = m_tokens.token()]() mutable {
                // Continue from a fresh main-queue task, not from inside the finishing routine.
                m_mainQueue.post([this, done = std::move(done), token]() mutable {
                    if (!token.isAlive()) {
                        return;
                    }
                    // result() is called only to bring out an exception that the start ended with.
                    // A failed start is logged and the sequence goes on.
                    if (const auto failure = failureOf([this] { m_coordinatorStart.result(); })) {
                        m_log->error("dictation start failed: {}", Private{*failure});
                    }
                    done();
                });
                // The completion hook must return a coroutine to resume next. The no-op one says
                // there is none, since the posted task carries on instead.
                return std::noop_coroutine();
            });
    });
    sequence.add("semanticIndex",
                 [this](Completion done) { prepareSemanticIndex(std::move(done)); });
    // The registration is not awaited: on a hung network it would hold the rest of start-up for
    // its whole time-out. A bind asked for meanwhile waits for it inside the cloud client.
    sequence.add("cloudBootstrap", [this](Completion done) {
        m_cloud->bootstrap([] {});
        done();
    });
    // The legacy import and this repair both run before the triggers are set, so their writes
    // cannot schedule a flush through those callbacks.
    sequence.add("normalizeIDs", [this](Completion done) { normalizeLocalIDs(std::move(done)); });
    sequence.add("autoSyncTriggers",
                 [this](Completion done) { wireAutoSyncTriggers(std::move(done)); });
    sequence.add("accountSession",
                 [this](Completion done) { startSyncIfAvailable(std::move(done)); });
    // The flag is written only while the environment lives, because the sequence's last step may
    // run after it has gone.
    sequence.run(m_log, [this, token = m_tokens.token()] {
        if (token.isAlive()) {
            m_startupFinished = true;
        }
    });
}

// The first lambda does the blocking import and returns a count, which the second receives. The
// count is assigned only when migrate() returns, so a missing data folder or an exception leaves
// it at 0: nothing is reported as migrated and start-up still continues.
void AppEnvironment::runLegacyMigrationIfNeeded(Completion done)
{
    m_background->run(
        [this] {
            std::int64_t imported = 0;
            if (const auto failure = failureOf([&] {
                    // Without a data folder there is no place an earlier version kept it.
                    const auto file = JSONLMigrator::defaultFileURL();
                    if (!file) {
                        return;
                    }
                    SettingsKVStore keyValues(*m_database, *m_clock);
                    JSONLMigrator migrator(*file, *m_transcriptionsStore, keyValues);
                    imported = migrator.migrate();
                })) {
                m_log->error("legacy import failed: {}", Private{*failure});
            }
            return imported;
        },
        [this, done = std::move(done)](std::int64_t imported) mutable {
            if (imported > 0) {
                m_log->info("migrated {} Phase-1 transcription(s) into SQLite", imported);
            }
            done();
        });
}

// The full rebuild starts only after prepare() has succeeded. It is detached, so `done` is called
// without waiting for it and a long rebuild does not delay the jobs that follow.
void AppEnvironment::prepareSemanticIndex(Completion done)
{
    m_background->run(
        [this] { return failureOf([this] { m_semanticIndexer->prepare(); }); },
        [this, done = std::move(done)](std::optional<std::string> failure) mutable {
            if (failure) {
                m_log->error("semantic index prepare failed: {}", Private{*failure});
            } else {
                // Nothing waits for the rebuild; its failures only leave the index as it was.
                m_background->detach(
                    [this] { (void)failureOf([this] { m_semanticIndexer->rebuildAll(); }); });
            }
            done();
        });
}

void AppEnvironment::normalizeLocalIDs(Completion done)
{
    m_background->run(
        [this] { return failureOf([this] { m_database->normalizeIDCasings(); }); },
        [this, done = std::move(done)](std::optional<std::string> failure) mutable {
            if (failure) {
                m_log->error("normalizeIDCasings failed: {}", Private{*failure});
            }
            done();
        });
}

void AppEnvironment::wireAutoSyncTriggers(Completion done)
{
    // Without a sync engine there is nothing to flush, so the stores keep no callback and the
    // sequence moves on at once.
    if (!m_syncEngine) {
        done();
        return;
    }
    // The lambda is copied into three stores. It locks the weak pointer on each call, so a change
    // reported after the engine has gone does nothing, and the stores never prolong the engine's
    // life.
    auto onLocalChange = [engine = std::weak_ptr<AccountSync>(m_syncEngine)] {
        if (auto live = engine.lock()) {
            live->scheduleFlush(kSyncDebounce);
        }
    };
    m_transcriptionsStore->setOnLocalChange(onLocalChange);
    m_notesStore->setOnLocalChange(onLocalChange);
    m_foldersStore->setOnLocalChange(onLocalChange);
    done();
}

// Starts the auth store off the main thread, seeds the mirror with the stored session, binds the
// sync engine to it and only then starts the change loop. Changes are therefore handled after the
// initial bind has completed and cannot overtake it.
void AppEnvironment::startSyncIfAvailable(Completion done)
{
    if (!m_authStore) {
        done();
        return;
    }
    m_background->run(
        [this] {
            // The start has to come before current() is read, so the two are separate statements.
            // The session is read even when the start failed, so a user who is signed in still
            // gets it while the relay is retried.
            const bool relaying = startAuthStore();
            return std::pair(m_authStore->current(), relaying);
        },
        [this,
         done = std::move(done)](std::pair<std::optional<AuthSession>, bool> started) mutable {
            const auto &session = started.first;
            m_authState->seed(session);
            // Held in a lambda because it runs either as the bind's completion or directly. It
            // owns `done`, so the start-up sequence finishes only when the loop has been started
            // or its retry scheduled.
            auto startLoop = [this, relaying = started.second, done = std::move(done)]() mutable {
                if (!relaying) {
                    startAuthStoreLater();
                }
                startAuthChangeLoop();
                done();
            };
            if (session && m_syncEngine) {
                m_syncEngine->bind(*session, std::move(startLoop));
            } else {
                startLoop();
            }
        });
}

bool AppEnvironment::startAuthStore()
{
    if (const auto failure = failureOf([this] { m_authStore->start(); })) {
        m_log->error("auth store start failed: {}", Private{*failure});
        return false;
    }
    return true;
}

// Each failed attempt schedules the next, with no upper limit, and the first success ends the
// chain. The waiting is done by the clock, so no pool worker is held between attempts.
void AppEnvironment::startAuthStoreLater()
{
    // The session is loaded, but only the store's relay (its thread refused) passes the
    // backend's changes on; until it runs they wait in the backend's stream.
    retryLater([this] {
        m_background->run([this] { return startAuthStore(); },
                          [this](bool relaying) {
                              if (!relaying) {
                                  startAuthStoreLater();
                              }
                          });
    });
}

void AppEnvironment::retryLater(Completion step)
{
    // The clock's callback captures the queue and a token but not this object, so it may fire
    // after the environment has gone. The token is tested inside the posted task, on the thread
    // that also destroys the environment, so the object cannot vanish between the test and the
    // step.
    m_clock->schedule(kThreadRetryDelay, [&queue = m_mainQueue, token = m_tokens.token(),
                                          step = std::move(step)]() mutable {
        queue.post([token, step = std::move(step)]() mutable {
            if (token.isAlive()) {
                step();
            }
        });
    });
}

void AppEnvironment::startAuthChangeLoop()
{
    // The stream blocks its reader, so a thread of its own takes each change and hands it to the
    // main thread, taking the next only once that change's cloud call has finished.
    auto reader = [this, events = m_authStore->events(),
                   token = m_tokens.token()](std::stop_token stop) {
        while (auto change = events->receive(stop)) {
            // Each change gets its own state, shared by the reader and the posted task. On a stop
            // the reader may leave first, and the task can then still mark the state without
            // touching a dead stack frame.
            struct Handled {
                std::mutex mutex;
                std::condition_variable_any changed;
                bool done = false;
            };
            auto handled = std::make_shared<Handled>();
            auto markHandled = [handled] {
                {
                    // The flag is set under the mutex so that the reader cannot test it, miss the
                    // notification and then sleep.
                    std::lock_guard lock(handled->mutex);
                    handled->done = true;
                }
                handled->changed.notify_all();
            };
            m_mainQueue.post([this, token, change = std::move(*change), markHandled]() mutable {
                if (!token.isAlive()) {
                    // The change is dropped but still marked as handled, so the reader is not left
                    // waiting for it.
                    markHandled();
                    return;
                }
                handleAuthChange(change, std::move(markHandled));
            });
            std::unique_lock lock(handled->mutex);
            // The predicate also covers a change handled before the wait began. The wait returns
            // false only when a stop was requested and the change is still unhandled, and then the
            // thread ends.
            if (!handled->changed.wait(lock, stop, [&] { return handled->done; })) {
                return;
            }
        }
    };
    try {
        // The jthread constructor throws std::system_error when the system cannot start a thread.
        // The retry calls this method again, which builds a new reader.
        m_authChangeReader = std::jthread(std::move(reader));
    } catch (const std::system_error &error) {
        // Without the reader no sign-in or sign-out would reach the mirror, the sync engine or
        // the cloud for the rest of the run; the changes wait in the store's stream meanwhile.
        m_log->error("authChanges.reader failed reason={}", error.what());
        retryLater([this] { startAuthChangeLoop(); });
    }
}

// Runs on the main queue for one change at a time. `done` lets the reader fetch the next one, so
// each path must call it exactly once: it is either moved into a cloud call, followed by a return,
// or called at the end.
void AppEnvironment::handleAuthChange(const AuthChange &change, Completion done)
{
    m_log->info("authState apply change={}", caseName(change.kind()));
    // The mirror is updated before the engine and the cloud are told, so callbacks that read it
    // see the new session.
    m_authState->apply(change);
    const auto &session = change.session();
    if (m_syncEngine) {
        // Runs beside the cloud call; the loop does not wait for it.
        if (change.kind() == AuthChange::Kind::SignedOut) {
            m_syncEngine->clear([] {});
        } else if (session) {
            // A refreshed token or updated user binds again too, which gives the engine the latest
            // session.
            m_syncEngine->bind(*session, [] {});
        }
    }
    switch (change.kind()) {
    case AuthChange::Kind::SignedIn:
        if (session) {
            m_cloud->bindCurrentUser(*session, std::move(done));
            return;
        }
        // A sign-in without a session has nothing to bind, so it goes straight to `done`.
        break;
    case AuthChange::Kind::TokenRefreshed:
    case AuthChange::Kind::UserUpdated:
        if (session) {
            m_cloud->refreshUsage(*session, std::move(done));
            return;
        }
        break;
    case AuthChange::Kind::SignedOut:
        // A sign-out makes no request here; it removes the displayed usage and last error at once.
        m_cloud->setUsage(std::nullopt);
        m_cloud->setLastError(std::nullopt);
        break;
    }
    done();
}

void AppEnvironment::applicationDidBecomeActive()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_permissions->incrementTick();
}

void AppEnvironment::handlePasteSucceeded(const std::string &text)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // The platform may supply no preview, and then a paste shows nothing.
    if (m_transcriptionPreview) {
        m_transcriptionPreview->show(text, kPreviewDuration);
    }
}

// Adjusts the displayed balance at once as an estimate and then asks the cloud for the real
// figure. The refresh is posted even when credits is 0 or no usage is loaded.
void AppEnvironment::handleCloudRequestCompleted(int credits)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (credits > 0 && m_cloud->usage()) {
        auto usage = *m_cloud->usage();
        // With a balance of 10 and 3 credits this gives 7; with 2 and 5 the difference is -3, so 0
        // is shown.
        usage.creditBalance = std::max<std::int64_t>(0, usage.creditBalance - credits);
        m_cloud->setUsage(std::move(usage));
    }
    m_mainQueue.post([this, token = m_tokens.token()] {
        if (!token.isAlive()) {
            return;
        }
        // The session is read when the task runs, not when it was posted, so a sign-out in between
        // prevents the refresh.
        if (const auto &session = m_authState->session()) {
            m_cloud->refreshUsage(*session, [] {});
        }
    });
}

} // namespace sayvelo
