// The records the product cloud answers with: usage, device registration and binding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The account's plan, credits and month-to-date usage ("GET /user/usage"). Equal when every
/// field is equal. Plain value; any thread.
struct CloudUsage {
    /// The usage counters of the current month; their JSON keys are snake_case.
    struct MonthToDate {
        std::int64_t inputTokens = 0;
        std::int64_t outputTokens = 0;
        double audioSeconds = 0;
        std::int64_t creditsSpent = 0;
        std::int64_t requestCount = 0;
        friend bool operator==(const MonthToDate &, const MonthToDate &) = default;
    };

    std::string userId{};
    /// None when the answer has no "email" or a null one.
    std::optional<std::string> email{};
    /// "free", "pro", ...: compared as text, letter case included.
    std::string plan{};
    std::int64_t creditBalance = 0;
    /// The Plans pane offers the billing portal only then.
    bool hasStripeCustomer = false;
    MonthToDate monthToDate{};
    /// The period's start exactly as the server wrote it; never read as a date.
    std::string periodStart{};

    friend bool operator==(const CloudUsage &, const CloudUsage &) = default;

    /// Decodes a usage answer. Every key but "email" is required; a missing key, a null or a
    /// value of the wrong JSON type fails the whole record; unknown keys are ignored. Throws
    /// `CloudError` of kind `Decoding` saying which key is wrong.
    static CloudUsage fromJSON(std::string_view json);
};

/// The answer of "POST /device/register". `apiKey` is a credential: it goes to the keyring and
/// nowhere else. Plain value; any thread.
struct CloudDeviceRegistration {
    std::string deviceId;
    std::string apiKey;

    /// Both keys required, as `CloudUsage::fromJSON`.
    static CloudDeviceRegistration fromJSON(std::string_view json);
};

/// The answer of "POST /device/bind". All five keys are required, "userEmail" too, though the
/// client keeps none of them. Plain value; any thread.
struct CloudBindResult {
    std::string deviceId;
    std::string userId;
    std::string userEmail;
    std::string plan;
    std::int64_t creditBalance = 0;

    static CloudBindResult fromJSON(std::string_view json);
};

/// The page address of "POST /billing/checkout" and "GET /billing/portal" ("url", required).
/// Plain value; any thread.
struct CloudPageAddress {
    std::string url;

    static CloudPageAddress fromJSON(std::string_view json);
};

} // namespace sayvelo
