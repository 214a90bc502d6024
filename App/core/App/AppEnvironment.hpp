// The composition root: every long-lived service of the application, built once in a fixed order.
#pragma once

#include "App/AccountServices.hpp"
#include "App/AppPlatform.hpp"
#include "App/BackgroundJobs.hpp"

#include <Core/Assert.hpp>
#include <Core/Task.hpp>
#include <Core/Log.hpp>
#include <Core/MainQueue.hpp>
#include <Core/ThreadPool.hpp>
#include <Core/WeakToken.hpp>
#include <SyncKit/AuthChange.hpp>

#include "Deployment/DeploymentSettings.hpp"

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sayvelo {

class AgentWindowController;
class AudioRecorder;
class BackendSelector;
class Clock;
class DictationControl;
class DictationCoordinator;
class DictationEngineFactory;
class DictationOverlay;
class DictationPaster;
class DictationRecorder;
class AuthState;
class ModelDownloader;
class AuthStore;
class ConversationsStore;
class Database;
class Embedder;
class FoldersStore;
class HistoryWindowController;
class HotkeyRegistry;
class HybridSearch;
class NotesStore;
class PasteService;
class PermissionsCoordinator;
class SettingsProductCloud;
class SemanticIndexer;
class SettingsStore;
class TranscriptionsStore;
class VectorStore;

/// Builds every long-lived service once and hands them to the windows, which read them through
/// the accessors below (named as the services are shared). A database that cannot be opened is
/// replaced by an in-memory one, logged and told to the user once through the platform's alert;
/// when no database opens at all the process stops. Main thread only; one per process, owned by
/// the application object for the whole run. Blocking work runs on a pool of its own, which the
/// destructor (only tests destroy it) drains before any service goes away.
class AppEnvironment {
public:
    AppEnvironment(MainQueue &mainQueue, AppPlatform &platform);
    ~AppEnvironment();
    AppEnvironment(const AppEnvironment &) = delete;
    AppEnvironment &operator=(const AppEnvironment &) = delete;

    SettingsStore &settings() const { return *m_settings; }
    PermissionsCoordinator &permissions() const { return *m_permissions; }
    Database &database() const { return *m_database; }
    /// True when the database file could not be opened and this run keeps its data in memory.
    bool isDatabaseInMemory() const { return m_databaseInMemory; }
    TranscriptionsStore &transcriptionsStore() const { return *m_transcriptionsStore; }
    NotesStore &notesStore() const { return *m_notesStore; }
    FoldersStore &foldersStore() const { return *m_foldersStore; }
    ConversationsStore &conversationsStore() const { return *m_conversationsStore; }
    const Embedder &embedder() const { return *m_embedder; }
    VectorStore &vectorStore() const { return *m_vectorStore; }
    SemanticIndexer &semanticIndexer() const { return *m_semanticIndexer; }
    const HybridSearch &hybridSearch() const { return *m_hybridSearch; }
    HotkeyRegistry &hotkeys() const { return *m_hotkeys; }
    AudioRecorder &recorder() const { return *m_recorder; }
    PasteService &paster() const { return *m_paster; }
    /// The dictation panel.
    DictationOverlay &floatingPanel() const { return *m_floatingPanel; }
    DictationCoordinator &coordinator() const { return *m_coordinator; }
    /// The coordinator as the home page and the tray panel drive it.
    DictationControl &dictationControl() const { return *m_dictationControl; }
    const BackendSelector &backendSelector() const { return *m_backendSelector; }
    /// Builds the engines and chat clients the selection chooses.
    DictationEngineFactory &engines() const { return *m_engines; }
    /// The pool the screens' blocking work runs on; drained before any service goes away.
    ThreadPool &pool() const { return *m_pool; }
    /// The clock every service and screen runs its time-outs and stamps on.
    Clock &clock() const { return *m_clock; }
    const DeploymentSettings &deployment() const { return m_deployment; }
    HistoryWindowController &historyController() const { return *m_historyController; }
    /// None when the account backend is not configured.
    AuthStore *authStore() const { return m_authStore.get(); }
    /// None when the account backend is not configured.
    AccountSync *syncEngine() const { return m_syncEngine.get(); }
    AuthState &authState() const { return *m_authState; }
    const std::optional<std::string> &supabaseURL() const { return m_supabaseURL; }
    AppUpdates &updater() const { return *m_updater; }
    TranscriptionPreviewPresenter *transcriptionPreview() const { return m_transcriptionPreview.get(); }
    AppSurface *meetingNotifier() const { return m_meetingNotifier.get(); }
    AppSurface *updateNotifier() const { return m_updateNotifier.get(); }
    CloudAccount &cloud() const { return *m_cloud; }
    /// The on-device model store the Models page and the local engine share.
    ModelDownloader &modelDownloader() const { return *m_models; }
    AgentWindowController &agentController() const { return *m_agentController; }
    AppPlatform &platform() const { return m_platform; }
    MainQueue &mainQueue() const { return m_mainQueue; }
    BackgroundJobs &backgroundJobs() { return *m_background; }

    /// The note or transcription the main window's navigation was asked to open.
    const std::optional<std::string> &pendingNoteSelection() const { return m_pendingNoteSelection; }
    void setPendingNoteSelection(std::optional<std::string> id) { m_pendingNoteSelection = std::move(id); }
    const std::optional<std::string> &pendingTranscriptionSelection() const
    {
        return m_pendingTranscriptionSelection;
    }
    void setPendingTranscriptionSelection(std::optional<std::string> id)
    {
        m_pendingTranscriptionSelection = std::move(id);
    }

    /// Runs the start-up jobs in their fixed order, each awaited before the next: crash
    /// reporting, the legacy import, dictation, the semantic index, the cloud device (its
    /// registration is started, not awaited), identifier repair, the sync triggers and the
    /// account session with its change loop. Only the first
    /// call per environment does anything, however many main windows ask; every job handles its
    /// own failures.
    void runStartupJobs();
    bool startupJobsFinished() const { return m_startupFinished; }

    /// The application became active: permission states are read again.
    void applicationDidBecomeActive();
    /// A paste succeeded: the preview shows the text for 5 seconds.
    void handlePasteSucceeded(const std::string &text);
    /// A transcription completed with its estimated credits: the displayed balance drops by
    /// them (never below 0, only when positive and usage is loaded), then usage is refreshed
    /// while a session exists.
    void handleCloudRequestCompleted(int credits);

private:
    void runLegacyMigrationIfNeeded(Completion done);
    void prepareSemanticIndex(Completion done);
    void normalizeLocalIDs(Completion done);
    void wireAutoSyncTriggers(Completion done);
    void startSyncIfAvailable(Completion done);
    /// Starts the auth store (blocking: not on the main thread); returns whether its relay runs.
    bool startAuthStore();
    void startAuthStoreLater();
    void startAuthChangeLoop();
    /// Runs `step` on the main queue a moment from now, unless this object is gone by then.
    void retryLater(Completion step);
    void handleAuthChange(const AuthChange &change, Completion done);

    Logger m_log;
    MainQueue &m_mainQueue;
    AppPlatform &m_platform;
    const DeploymentSettings m_deployment;
    std::unique_ptr<Clock> m_clock;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<HotkeyRegistry> m_hotkeys;
    std::unique_ptr<AudioRecorder> m_recorder;
    std::unique_ptr<PasteService> m_paster;
    std::unique_ptr<DictationOverlay> m_floatingPanel;
    std::unique_ptr<Database> m_database;
    bool m_databaseInMemory = false;
    std::unique_ptr<TranscriptionsStore> m_transcriptionsStore;
    std::unique_ptr<NotesStore> m_notesStore;
    std::unique_ptr<FoldersStore> m_foldersStore;
    std::unique_ptr<ConversationsStore> m_conversationsStore;
    std::unique_ptr<Embedder> m_embedder;
    std::unique_ptr<VectorStore> m_vectorStore;
    std::unique_ptr<SemanticIndexer> m_semanticIndexer;
    std::unique_ptr<HybridSearch> m_hybridSearch;
    std::unique_ptr<PermissionsCoordinator> m_permissions;
    std::unique_ptr<HistoryWindowController> m_historyController;
    std::unique_ptr<AuthStore> m_authStore;
    // Shared so the stores' change callbacks, which any thread may call, hold it only weakly.
    std::shared_ptr<AccountSync> m_syncEngine;
    std::optional<std::string> m_supabaseURL;
    std::unique_ptr<AuthState> m_authState;
    std::unique_ptr<AppUpdates> m_updater;
    std::unique_ptr<TranscriptionPreviewPresenter> m_transcriptionPreview;
    std::unique_ptr<AppSurface> m_meetingNotifier;
    std::unique_ptr<AppSurface> m_updateNotifier;
    std::unique_ptr<CloudAccount> m_cloud;
    std::unique_ptr<SettingsProductCloud> m_productCloud;
    std::unique_ptr<BackendSelector> m_backendSelector;
    std::shared_ptr<ModelDownloader> m_models;
    std::unique_ptr<DictationEngineFactory> m_engines;
    std::unique_ptr<DictationRecorder> m_dictationRecorder;
    std::unique_ptr<DictationPaster> m_dictationPaster;
    std::unique_ptr<AgentWindowController> m_agentController;
    std::optional<std::string> m_pendingNoteSelection;
    std::optional<std::string> m_pendingTranscriptionSelection;
    bool m_startupStarted = false;
    bool m_startupFinished = false;
    // Destroyed before the services, which its unfinished work borrows, and after the
    // coordinator, which stops its own waits first.
    std::unique_ptr<ThreadPool> m_pool;
    // The vector store's copy loads on a worker of its own, so a load never holds one of the
    // shared workers a dictation's finish waits for.
    std::unique_ptr<ThreadPool> m_vectorLoader;
    std::unique_ptr<DictationCoordinator> m_coordinator;
    std::unique_ptr<DictationControl> m_dictationControl;
    // The coordinator's start, kept until it has finished.
    Task<void> m_coordinatorStart;
    std::unique_ptr<BackgroundJobs> m_background;
    std::jthread m_authChangeReader;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    WeakTokenFactory m_tokens;
};

} // namespace sayvelo
