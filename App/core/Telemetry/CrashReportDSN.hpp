// The crash-report address (DSN): where envelopes go and the key they carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// A parsed "scheme://publicKey[:secret]@host[:port][/path]/projectID" address. Plain value;
/// any thread.
struct CrashReportDSN {
    std::string scheme;
    std::string publicKey;
    /// Host with the port when the address names one.
    std::string host;
    /// The path before the project, "" or "/prefix".
    std::string pathPrefix;
    std::string projectID;

    /// None unless the scheme is http or https and the key, host and project are present (the
    /// project a number); the secret, when given, is ignored and never sent.
    static std::optional<CrashReportDSN> parse(std::string_view text);

    /// "scheme://host/pathPrefix/api/projectID/envelope/".
    std::string envelopeURL() const;
    /// The value of the "X-Sentry-Auth" header naming the key and this client.
    std::string authHeader(std::string_view clientName) const;
    /// The address without a secret, as envelope headers carry it.
    std::string publicText() const;
};

} // namespace sayvelo
