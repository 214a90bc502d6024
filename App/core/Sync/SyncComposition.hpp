// The one place that decides whether there is an account backend and assembles what talks to it.
#pragma once

#include "App/AccountServices.hpp"

#include <Core/Clock.hpp>
#include <Core/MainQueue.hpp>
#include <SyncKit/AuthStore.hpp>
#include <SyncKit/OAuthBrowserBridge.hpp>
#include <TranscriptionKit/WebSocketTransport.hpp>

#include <memory>
#include <optional>
#include <string>

namespace sayvelo {

class Database;
class DeploymentSettings;
class HTTPClient;
class SettingsBackend;
class ThreadPool;

/// Reads the backend configuration and, when it is usable, builds the auth client, the browser
/// bridge, the auth adapter and store, and the sync engine with its tables (folders, notes,
/// transcriptions), remote sink and realtime subscriptions, all over one auth client, one HTTP
/// client and one realtime connection. Nothing it builds is started. Stateless namespace.
namespace SyncComposition {

/// What the assembly runs on besides the clock and pool. Every field left empty gets the
/// application's own: the curl client, the desktop keyring under "ai.sayvelo", verified
/// WebSocket connections and the xdg-open browser opener.
struct Services {
    std::shared_ptr<HTTPClient> http;
    std::shared_ptr<SettingsBackend> sessionStore;
    WebSocketTransportFactory transports;
    BrowserOpener opener;
};

struct Built {
    std::unique_ptr<AuthStore> authStore;
    std::unique_ptr<AccountSync> syncEngine;
    std::string supabaseURL;
};

/// None, with an info line, when the backend is not configured or not usable. Everything built
/// runs its waits on `clock` and its background work on `pool`; both must outlive what is built.
std::optional<Built> build(Database &database, const DeploymentSettings &settings,
                           MainQueue &mainQueue, Clock &clock, ThreadPool &pool,
                           Services services = {});

/// Where the browser sign-in returns to: "WebAuthCallbackURL" trimmed, else the built-in page.
std::string callbackURL(const DeploymentSettings &settings);

} // namespace SyncComposition
} // namespace sayvelo
