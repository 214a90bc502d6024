// The product cloud's requests: formed on the main thread, sent on the pool, applied on return.
#include "Cloud/CloudService.hpp"

#include "App/BackgroundJobs.hpp"
#include "Cloud/BackendSelector.hpp"
#include "Cloud/ProductCloud.hpp"
#include "Deployment/DeploymentSettings.hpp"

#include <SettingsKit/SettingKeys.hpp>
#include <SettingsKit/SettingsError.hpp>
#include <SettingsKit/SettingsStore.hpp>
#include <TranscriptionKit/HTTPClient.hpp>
#include <TranscriptionKit/TranscriptionError.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

namespace sayvelo {
namespace {

// Carries out the product cloud's requests: registering the device, binding it to an account,
// reading usage and fetching page addresses for the browser. Each request is a background job that
// works on captured values and references, not on this, and returns a small result struct. A
// second function receives that struct, updates the service where needed and calls the caller's
// completion. perform() reports failures as CloudError, which the jobs catch and store in the
// result. Binding waits for a running bootstrap, and a successful bind goes on to a usage refresh.
constexpr std::chrono::seconds kRequestTimeout{60};

using ExtraHeaders = std::vector<std::pair<std::string, std::string>>;

/// One request of the API; returns the body of a 2xx answer. Throws `CloudError`: `Http` for
/// any other status (0 when the answer is not HTTP), `Transport` when no answer came.
std::string perform(HTTPClient &http, const std::string &baseURL, std::string_view method,
                    std::string_view path, const ExtraHeaders &extra, std::stop_token stop)
{
    HTTPRequest request;
    request.method = std::string(method);
    request.url = baseURL + std::string(path);
    request.timeout = kRequestTimeout;
    request.deadline = kRequestTimeout;
    if (method == "POST") {
        request.setHeader("Content-Type", "application/json");
    }
    for (const auto &[name, value] : extra) {
        request.setHeader(name, value);
    }
    HTTPResponse response;
    try {
        response = http.send(request, std::move(stop));
    } catch (const TranscriptionError &error) {
        if (error.kind() == TranscriptionError::Kind::InvalidResponse) {
            throw CloudError::http(0, {});
        }
        throw CloudError::transport(error.reason());
    } catch (const std::exception &error) {
        throw CloudError::transport(error.what());
    }
    // A redirect status such as 302 that reaches this point fails just like 404 or 500.
    if (response.status < 200 || response.status > 299) {
        throw CloudError::http(response.status, std::move(response.body));
    }
    // A member of a local isn't moved implicitly on return, so without the move the body would be
    // copied.
    return std::move(response.body);
}

// For the usage and page requests, which name only the account. /device/bind sends the device key
// as well and builds its own headers.
ExtraHeaders accountHeaders(const AuthSession &session)
{
    return {{"x-supabase-token", session.accessToken}};
}

/// An address a browser may be sent to: https, a host, and nothing a URL cannot hold.
bool isHttpsAddress(std::string_view url)
{
    constexpr std::string_view kScheme = "https://";
    // The scheme is 8 characters long, and the text must be longer. This keeps the comparison
    // below inside the text and makes the character at index 8 exist.
    if (url.size() <= kScheme.size() || !BackendSelector::parsesAsURL(url)) {
        return false;
    }
    // Only the address is lowered, since kScheme is already lower case; "HTTPS" is therefore
    // accepted too.
    const bool https = std::equal(kScheme.begin(), kScheme.end(), url.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    // The first character after the scheme. A slash, question mark or hash sign there would mean
    // that the host is empty.
    const char first = url[kScheme.size()];
    return https && first != '/' && first != '?' && first != '#';
}

} // namespace

// The default kind is the answer for a key that is already stored, so the job can then return the
// struct untouched. The failure text is set only together with Failed.
struct CloudService::BootstrapResult {
    enum class Kind { AlreadyRegistered, Registered, Failed };
    Kind kind = Kind::AlreadyRegistered;
    std::string deviceId;
    /// Why the device identifier could not be written, when it could not.
    std::optional<std::string> deviceIdNotStored;
    std::string failure;
};

// The default kind again stands for the early return, here when the job finds no device key.
struct CloudService::BindResult {
    enum class Kind { NoDeviceKey, Bound, Failed };
    Kind kind = Kind::NoDeviceKey;
    std::string failure;
};

// An empty usage marks a failed request, and only then does the failure text count.
struct CloudService::UsageResult {
    std::optional<CloudUsage> usage;
    std::string failure;
};

// The job sets exactly one of the two before it returns, which is why the completion may
// dereference the error whenever the address is empty.
struct CloudService::AddressResult {
    std::optional<std::string> url;
    std::optional<CloudError> error;
};

CloudService::CloudService(SettingsStore &settings, std::unique_ptr<HTTPClient> http,
                           std::string baseURL, MainQueue &mainQueue, ThreadPool &pool)
    : m_log(Log::make("CloudService")), m_settings(settings), m_http(std::move(http)),
      m_baseURL(std::move(baseURL)), m_jobs(std::make_unique<BackgroundJobs>(pool, mainQueue))
{
}

CloudService::~CloudService()
{
    // The stop token travels with each job into perform(), so requests still in progress are told
    // to end before the jobs object goes.
    m_stop.request_stop();
    // Reset by hand while the other members still exist, because the jobs use m_http by reference
    // and several completions use this.
    m_jobs.reset();
}

std::string CloudService::configuredBaseURL(const DeploymentSettings &deployment)
{
    std::string address =
        deployment.address(DeploymentKeys::cloudBaseURL, SettingsProductCloud::kDefaultBaseURL);
    // The request paths begin with a slash, so trailing ones are taken off: a base ending in
    // "/api//" then ends in "/api". The size test keeps a lone "/" and protects back() from an
    // empty text.
    while (address.size() > 1 && address.back() == '/') {
        address.pop_back();
    }
    return address;
}

void CloudService::bootstrap(Completion done)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Queued even when a registration is already running, so that the one finishBootstrap() that
    // ends it answers every caller.
    m_afterBootstrap.push_back(std::move(done));
    if (m_bootstrapRunning) {
        return; // a second registration would leave the first device's key orphaned
    }
    m_bootstrapRunning = true;
    m_jobs->run(
        [&settings = m_settings, &http = *m_http, baseURL = m_baseURL, stop = m_stop.get_token()] {
            BootstrapResult result;
            // With a key stored, no request is sent. The settings are read inside the job because
            // the keyring may block.
            if (!settings.get(SettingKeys::cloudDeviceAPIKey()).empty()) {
                return result;
            }
            CloudDeviceRegistration registration;
            try {
                registration = CloudDeviceRegistration::fromJSON(
                    perform(http, baseURL, "POST", "/device/register", {}, stop));
            } catch (const CloudError &error) {
                result.kind = BootstrapResult::Kind::Failed;
                result.failure = error.userMessage();
                return result;
            }
            result.deviceId = registration.deviceId;
            try {
                // A failure to write the identifier is only noted. The stored key alone decides
                // whether the next bootstrap counts the device as registered.
                settings.set(SettingKeys::cloudDeviceID(), registration.deviceId);
            } catch (const SettingsError &error) {
                result.deviceIdNotStored = error.userMessage();
            }
            try {
                settings.set(SettingKeys::cloudDeviceAPIKey(), registration.apiKey);
            } catch (const SettingsError &error) {
                // Without the key the device cannot be used, so this is no registration.
                result.kind = BootstrapResult::Kind::Failed;
                result.failure =
                    "The cloud device key couldn't be kept in the keyring: " + error.userMessage();
                return result;
            }
            result.kind = BootstrapResult::Kind::Registered;
            return result;
        },
        [this](BootstrapResult result) { finishBootstrap(std::move(result)); });
}

// The waiting completions run after every outcome, failure included, so a caller can't take its
// completion as proof that a device key exists.
void CloudService::finishBootstrap(BootstrapResult result)
{
    switch (result.kind) {
    case BootstrapResult::Kind::AlreadyRegistered:
        break;
    case BootstrapResult::Kind::Registered:
        if (result.deviceIdNotStored) {
            m_log->error("cloud device id not stored: {}", *result.deviceIdNotStored);
        }
        m_log->info("cloud device registered id={}", result.deviceId);
        break;
    case BootstrapResult::Kind::Failed:
        m_log->error("cloud bootstrap failed: {}", result.failure);
        setLastError(result.failure);
        break;
    }
    // Cleared before the completions run, so that one which calls bootstrap() or bindCurrentUser()
    // starts its own work and doesn't queue behind a run that has ended.
    m_bootstrapRunning = false;
    // The list is taken out first because a completion may call bootstrap(), which appends to
    // m_afterBootstrap and would invalidate a loop over it.
    auto waiting = std::exchange(m_afterBootstrap, {});
    for (auto &next : waiting) {
        next();
    }
}

void CloudService::bindCurrentUser(const AuthSession &session, Completion done)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_bootstrapRunning) {
        // The closure keeps its own copy of the session, since the caller's reference may be gone
        // when the bootstrap ends. After a failed registration request it still runs, and the bind
        // job then finds no device key.
        m_afterBootstrap.push_back([this, session, done = std::move(done)]() mutable {
            startBind(session, std::move(done));
        });
        return;
    }
    startBind(session, std::move(done));
}

void CloudService::startBind(const AuthSession &session, Completion done)
{
    m_jobs->run(
        [&settings = m_settings, &http = *m_http, baseURL = m_baseURL,
         token = session.accessToken, stop = m_stop.get_token()] {
            BindResult result;
            // Read in the job and not captured beforehand, both because the keyring may block and
            // because a bootstrap may only just have stored the key.
            const std::string deviceKey = settings.get(SettingKeys::cloudDeviceAPIKey());
            if (deviceKey.empty()) {
                return result;
            }
            // The parsed record is thrown away; parsing it still checks that a 2xx answer holds
            // what a bind should return before the kind becomes Bound.
            try {
                (void)CloudBindResult::fromJSON(
                    perform(http, baseURL, "POST", "/device/bind",
                            {{"x-api-key", deviceKey}, {"x-supabase-token", token}}, stop));
                result.kind = BindResult::Kind::Bound;
            } catch (const CloudError &error) {
                result.kind = BindResult::Kind::Failed;
                result.failure = error.userMessage();
            }
            return result;
        },
        [this, session, done = std::move(done)](BindResult result) mutable {
            switch (result.kind) {
            // A missing key is only logged; the last error stays as it was, unlike after a failed
            // request.
            case BindResult::Kind::NoDeviceKey:
                m_log->error("skipping /device/bind \u2014 no device key yet");
                done();
                return;
            case BindResult::Kind::Failed:
                m_log->error("device/bind failed: {}", result.failure);
                setLastError(result.failure);
                done();
                return;
            case BindResult::Kind::Bound:
                m_log->info("cloud device bound user={}", session.userID);
                // The completion is handed on, so the caller of a successful bind hears back only
                // after the usage refresh has ended, whether or not that succeeds.
                refreshUsage(session, std::move(done));
                return;
            }
            SAYVELO_UNREACHABLE("unknown bind result");
        });
}

void CloudService::refreshUsage(const AuthSession &session, Completion done)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Set before the job starts and cleared in its completion, on success and failure alike.
    setRefreshing(true);
    m_jobs->run(
        [&http = *m_http, baseURL = m_baseURL, headers = accountHeaders(session),
         stop = m_stop.get_token()] {
            UsageResult result;
            try {
                result.usage =
                    CloudUsage::fromJSON(perform(http, baseURL, "GET", "/user/usage", headers, stop));
            } catch (const CloudError &error) {
                result.failure = error.userMessage();
            }
            return result;
        },
        [this, done = std::move(done)](UsageResult result) mutable {
            if (result.usage) {
                // A success also clears an error left by a bootstrap or a bind, because they share
                // one last error. A failure leaves the earlier usage in place.
                setUsage(std::move(result.usage));
                setLastError(std::nullopt);
            } else {
                m_log->error("user/usage failed: {}", result.failure);
                setLastError(result.failure);
            }
            // Overlapping refreshes each clear the flag as they end; nothing counts them.
            setRefreshing(false);
            // Called last, so the completion sees the new usage, error and flag.
            done();
        });
}

void CloudService::startCheckout(const AuthSession &session, AddressCompletion done)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    fetchPageAddress("POST", "/billing/checkout", "Missing checkout URL", session, std::move(done));
}

void CloudService::openBillingPortal(const AuthSession &session, AddressCompletion done)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    fetchPageAddress("GET", "/billing/portal", "Missing portal URL", session, std::move(done));
}

// The three texts are captured as bare pointers and must outlive the job; both callers pass string
// literals.
void CloudService::fetchPageAddress(const char *method, const char *path, const char *missingText,
                                    const AuthSession &session, AddressCompletion done)
{
    m_jobs->run(
        [&http = *m_http, baseURL = m_baseURL, method, path, missingText,
         headers = accountHeaders(session), stop = m_stop.get_token()] {
            AddressResult result;
            try {
                const auto page =
                    CloudPageAddress::fromJSON(perform(http, baseURL, method, path, headers, stop));
                // Tested before the https check so that an empty or malformed address gives the
                // caller's own text, while a well-formed address with another scheme gives the
                // https message.
                if (!BackendSelector::parsesAsURL(page.url)) {
                    throw CloudError::decoding(missingText);
                }
                // The address is opened in the browser: only a secure page is ever handed on.
                if (!isHttpsAddress(page.url)) {
                    throw CloudError::decoding("The page address is not an https address.");
                }
                result.url = page.url;
            } catch (const CloudError &error) {
                result.error = error;
            }
            return result;
        },
        [done = std::move(done)](AddressResult result) mutable {
            // The outcome goes to the caller alone: a failure here is neither logged nor kept as
            // the last error, and the completion doesn't use this.
            if (result.url) {
                done(Outcome<std::string, CloudError>::success(std::move(*result.url)));
            } else {
                done(Outcome<std::string, CloudError>::failure(std::move(*result.error)));
            }
        });
}

} // namespace sayvelo
