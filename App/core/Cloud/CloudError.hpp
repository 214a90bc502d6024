// The failures of the product cloud's requests, with the texts the user sees.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace sayvelo {

/// A failed product cloud request. Plain value; any thread.
class CloudError : public std::exception {
public:
    enum class Kind {
        /// The answer's status was outside 200...299, or the answer was not HTTP (status 0).
        Http,
        /// A 2xx answer whose body is not the expected record, or whose address is unusable.
        Decoding,
        /// The request never got an answer (no network, time-out, TLS, cancelled).
        Transport,
    };

    /// `body` is kept only when it is valid UTF-8; otherwise it counts as empty.
    static CloudError http(std::int64_t status, std::string body);
    /// `reason` says what was wrong with the body.
    static CloudError decoding(std::string reason);
    /// `description` is the transport's own description of the failure, shown unchanged.
    static CloudError transport(std::string description);

    Kind kind() const { return m_kind; }
    /// The status of `Http`; 0 otherwise.
    std::int64_t status() const { return m_status; }
    /// The body of `Http`, the reason of `Decoding`, the description of `Transport`.
    const std::string &text() const { return m_text; }

    /// "Cloud proxy returned <status>: <the body's first 200 user-perceived characters>",
    /// "Couldn't parse cloud response: <reason>", or the transport's description.
    std::string userMessage() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    friend bool operator==(const CloudError &a, const CloudError &b)
    {
        return a.m_kind == b.m_kind && a.m_status == b.m_status && a.m_text == b.m_text;
    }

private:
    CloudError(Kind kind, std::int64_t status, std::string text);

    Kind m_kind;
    std::int64_t m_status;
    std::string m_text;
    std::string m_what;
};

} // namespace sayvelo
