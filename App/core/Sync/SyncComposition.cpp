// Assembling the auth client, the auth store and the sync engine over one backend configuration.
#include "Sync/SyncComposition.hpp"

#include "Deployment/DeploymentSettings.hpp"
#include "Sync/SyncEngineAccount.hpp"

#include <Core/Log.hpp>
#include <ProcessHostKit/SystemProcessRunner.hpp>
#include <SettingsKit/SecKeychainStore.hpp>
#include <SyncKit/GoTrueClient.hpp>
#include <SyncKit/RealtimeClient.hpp>
#include <SyncKit/SupabaseAuthBackend.hpp>
#include <SyncKit/SupabaseConfig.hpp>
#include <SyncKit/SupabaseRemoteSink.hpp>
#include <SyncKit/SupabaseSubscriptionBackend.hpp>
#include <SyncKit/SyncEngine.hpp>
#include <SyncKit/SyncedTables.hpp>
#include <TranscriptionKit/CurlHTTPClient.hpp>

#include <system_error>

namespace sayvelo::SyncComposition {
namespace {

/// Everything the auth store and the engine share; destroyed only when both have let go, the
/// users before what they borrow.
struct Backbone {
    // Members are destroyed from the last to the first, so the order here is part of the design:
    // the subscriptions go before the sink and realtime connection they use, the bridge before the
    // runner its opener may use, and the client before the session store and HTTP client.
    std::shared_ptr<HTTPClient> http;
    std::shared_ptr<SettingsBackend> sessionStore;
    SystemProcessRunner runner;
    std::unique_ptr<GoTrueClient> client;
    std::unique_ptr<OAuthBrowserBridge> bridge;
    std::unique_ptr<RealtimeClient> realtime;
    std::unique_ptr<SupabaseRemoteSink> sink;
    std::unique_ptr<SupabaseSubscriptionBackend> subscriptions;
};

} // namespace

std::string callbackURL(const DeploymentSettings &settings)
{
    return SupabaseConfig::callbackURL(settings.string("WebAuthCallbackURL"));
}

std::optional<Built> build(Database &database, const DeploymentSettings &settings,
                           MainQueue &mainQueue, Clock &clock, ThreadPool &pool,
                           Services services)
{
    const auto log = Log::make("SyncComposition");
    SupabaseConfig config;
    // The configuration can fall short in two ways: `load` throws, or it returns values that
    // `isConfigured` rejects. Both are ordinary states for a build without a backend, so they are
    // logged as info and give none.
    try {
        config = SupabaseConfig::load(
            [&](std::string_view key) { return settings.string(key); },
            [&](std::string_view name) { return settings.environmentValue(name); });
    } catch (const SupabaseConfigError &error) {
        log->info("Supabase not configured — sync disabled: {}", error.what());
        return std::nullopt;
    }
    if (!config.isConfigured()) {
        // This only picks the message. A key that is filled in and holds no "$(" leaves the URL as
        // the likely cause; an empty key, or one such as "$(KEY)", is reported as a placeholder.
        if (!config.anonKey.empty() && config.anonKey.find("$(") == std::string::npos) {
            log->info("Supabase URL must use https (plain http only on this machine) — sync "
                      "disabled");
        } else {
            log->info("Supabase config contains placeholders — sync disabled");
        }
        return std::nullopt;
    }

    // The auth client, its adapter and the engine's worker each start a thread; one the kernel
    // refuses leaves the application without an account backend for this run rather than ending
    // it.
    try {
        // Shared, because the auth store and the engine account each keep it alive and either may
        // be destroyed first.
        auto backbone = std::make_shared<Backbone>();
        backbone->http = services.http ? services.http : std::make_shared<CurlHTTPClient>(clock);
        backbone->sessionStore = services.sessionStore
                                     ? services.sessionStore
                                     : std::make_shared<SecKeychainStore>("ai.sayvelo");
        GoTrueClient::Options options;
        // Taken from the same function that callers use to learn the return address, so the two
        // cannot differ.
        options.redirectURL = callbackURL(settings);
        backbone->client =
            std::make_unique<GoTrueClient>(*backbone->http, config.url, config.anonKey,
                                           backbone->sessionStore.get(), clock, options);
        // The default opener borrows the backbone's runner, which therefore has to outlive the
        // bridge that holds the opener.
        auto opener = services.opener ? services.opener : xdgBrowserOpener(backbone->runner);
        backbone->bridge = std::make_unique<OAuthBrowserBridge>(std::move(opener), clock);
        // A plain pointer on purpose: the lambda is kept by objects the backbone owns, and a
        // shared pointer to the backbone in it would form a cycle that never frees. The users get
        // a function rather than a token, so each call asks the client for the current one.
        GoTrueClient *client = backbone->client.get();
        auto accessToken = [client] { return client->accessToken(); };
        backbone->realtime = std::make_unique<RealtimeClient>(
            config.url, config.anonKey, accessToken, clock,
            services.transports ? services.transports : defaultWebSocketTransportFactory());
        backbone->sink = std::make_unique<SupabaseRemoteSink>(*backbone->http, config.url,
                                                              config.anonKey, accessToken);
        backbone->subscriptions = std::make_unique<SupabaseSubscriptionBackend>(
            *backbone->realtime, backbone->sink.get(), clock, pool);

        // These shared pointers point at the client and the bridge but count as owners of the
        // whole backbone. The auth store thus keeps the HTTP client and session store alive too,
        // though it never names them.
        auto adapter = std::make_unique<SupabaseAuthBackend>(
            std::shared_ptr<GoTrueClient>(backbone, backbone->client.get()),
            std::shared_ptr<OAuthBrowserBridge>(backbone, backbone->bridge.get()));
        auto authStore = std::make_unique<AuthStore>(std::move(adapter));
        // The engine only borrows the sink and the subscriptions; it does not keep the backbone
        // alive by itself.
        auto engine =
            std::make_unique<SyncEngine>(database, makeSyncedTables(clock), *backbone->sink,
                                         backbone->subscriptions.get(), clock, pool);
        // The account takes the backbone along with the engine and releases it after the engine.
        // Its constructor starts a thread and may throw; the local `backbone`, declared first, is
        // then released last.
        auto account = std::make_unique<SyncEngineAccount>(backbone, std::move(engine), mainQueue);
        log->info("Supabase configured url={}", config.url);
        // The local reference ends here, leaving the auth store and the account as the backbone's
        // two owners.
        return Built{std::move(authStore), std::move(account), config.url};
    } catch (const std::system_error &error) {
        // Only system errors, such as a refused thread, turn into none; other exceptions pass on
        // to the caller.
        log->error("Supabase unavailable — sync disabled: {}", error.what());
        return std::nullopt;
    }
}

} // namespace sayvelo::SyncComposition
