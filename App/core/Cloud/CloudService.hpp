// The client of the product cloud: device registration and binding, usage, checkout and portal.
#pragma once

#include "App/AccountServices.hpp"

#include <Core/Assert.hpp>
#include <Core/Log.hpp>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace sayvelo {

class BackgroundJobs;
class DeploymentSettings;
class HTTPClient;
class MainQueue;
class SettingsStore;
class ThreadPool;

/// Speaks the product cloud API at `baseURL()`: "POST /device/register" (bootstrap), "POST
/// /device/bind", "GET /user/usage", "POST /billing/checkout" and "GET /billing/portal". Every
/// request has a 60-second time-out; a POST carries "Content-Type: application/json" and no body,
/// a GET no content type; the account's access token travels unchanged in "x-supabase-token" and
/// the device key only in "x-api-key". The device identity lives in the settings ("cloud.deviceID";
/// the key "cloud.deviceAPIKey" in the keyring only, never in a file, never in the log). Requests
/// and settings calls run on the pool; state changes happen on the main queue. A bootstrap asked
/// for while one runs joins it, and a bind waits for a running bootstrap, so a first start that
/// signs in at once binds the key just registered. Main thread only; one per process, owned by
/// the `AppEnvironment`. The destructor cancels requests in flight and waits for them.
class CloudService final : public CloudAccount {
public:
    CloudService(SettingsStore &settings, std::unique_ptr<HTTPClient> http, std::string baseURL,
                 MainQueue &mainQueue, ThreadPool &pool);
    ~CloudService() override;
    CloudService(const CloudService &) = delete;
    CloudService &operator=(const CloudService &) = delete;

    /// The deployment's "CloudBaseURL" when usable, else the product cloud's real address; without trailing
    /// slashes, so the API paths append as they stand.
    static std::string configuredBaseURL(const DeploymentSettings &deployment);

    /// Scheme and host of the API; Cloud Mode's chat and transcription use it too.
    const std::string &baseURL() const { return m_baseURL; }

    /// Registers this device unless a device key is stored (then nothing is sent or logged).
    /// Failures are logged and kept in `lastError`, a key the keyring refuses included.
    void bootstrap(Completion done) override;
    /// Without a stored device key: logged, nothing sent. A bind answer that lacks a field
    /// ("userEmail" included) fails. Success refreshes usage with the same session before `done`.
    void bindCurrentUser(const AuthSession &session, Completion done) override;
    /// On success `usage` takes the record and `lastError` empties; on failure `usage` stays.
    void refreshUsage(const AuthSession &session, Completion done) override;
    /// The page address must be an absolute https address; anything else fails as a decoding
    /// error ("Missing checkout URL" when it is not an address at all).
    void startCheckout(const AuthSession &session, AddressCompletion done) override;
    void openBillingPortal(const AuthSession &session, AddressCompletion done) override;

private:
    struct BootstrapResult;
    struct BindResult;
    struct UsageResult;
    struct AddressResult;

    void finishBootstrap(BootstrapResult result);
    void startBind(const AuthSession &session, Completion done);
    void fetchPageAddress(const char *method, const char *path, const char *missingText,
                          const AuthSession &session, AddressCompletion done);

    Logger m_log;
    SettingsStore &m_settings;
    const std::unique_ptr<HTTPClient> m_http;
    const std::string m_baseURL;
    bool m_bootstrapRunning = false;
    /// Run when the running bootstrap ends: joined bootstraps and binds that wait for it.
    std::vector<Completion> m_afterBootstrap;
    std::stop_source m_stop;
    SAYVELO_THREAD_CHECKER(m_threadChecker);
    // Destroyed before the client and settings it borrows: it waits for requests in flight.
    std::unique_ptr<BackgroundJobs> m_jobs;
};

} // namespace sayvelo
