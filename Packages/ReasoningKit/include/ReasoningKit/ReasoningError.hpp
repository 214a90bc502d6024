// The error every chat client reports, with its user-facing texts.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace sayvelo {

/// A failed model exchange. Plain value; thrown by the reasoning layer and carried by streams.
class ReasoningError : public std::exception {
public:
    enum class Kind {
        NotConfigured, ///< a client that needs an API key has an empty one
        BadRequest,    ///< the body cannot be built, or a 4xx other than 401, 403, 429
        Auth,          ///< 401 or 403
        RateLimited,   ///< 429
        Decoding,      ///< a response payload cannot be understood
        Network,       ///< the transport failed or timed out
        Provider,      ///< any other HTTP status, or any other error (status 0)
        Cancelled,     ///< the exchange was cancelled
        OutputLimit,   ///< the answer was cut off by the output token limit
    };

    static ReasoningError notConfigured(std::string provider);
    static ReasoningError badRequest(std::string reason);
    static ReasoningError auth(std::string reason);
    /// `message` is the provider's own explanation when it gave one (a request too large for
    /// the limit is not mended by waiting, so the user needs to read it).
    static ReasoningError rateLimited(std::optional<double> retryAfter, std::string message = {});
    static ReasoningError decoding(std::string reason);
    static ReasoningError network(std::string reason);
    static ReasoningError provider(std::int64_t status, std::string message);
    static ReasoningError cancelled();
    /// Ends a stream whose answer the provider cut at the output token limit, after the text
    /// already delivered: a cut answer is never a complete one.
    static ReasoningError outputLimit();

    Kind kind() const { return m_kind; }
    /// The provider (notConfigured), reason (badRequest, auth, decoding, network) or message
    /// (provider, and rateLimited when it has one); empty for the other kinds.
    const std::string &text() const { return m_text; }
    /// The HTTP status of `provider`; 0 for every other kind.
    std::int64_t status() const { return m_status; }
    /// The delay of `rateLimited`, in seconds, when the provider gave one.
    std::optional<double> retryAfter() const { return m_retryAfter; }

    /// The user-facing text, e.g. "Bad request: HTTP 404"; a rate limit's message follows its
    /// sentence.
    std::string errorDescription() const;
    /// Same as `errorDescription`; the name every area error shares.
    std::string userMessage() const { return errorDescription(); }
    /// The case and payload, for logs ("provider(status: 500, message: ...)").
    std::string debugDescription() const;
    const char *what() const noexcept override { return m_description.c_str(); }

    bool operator==(const ReasoningError &other) const;

private:
    ReasoningError(Kind kind, std::string text, std::int64_t status,
                   std::optional<double> retryAfter);

    Kind m_kind;
    std::string m_text;
    std::int64_t m_status = 0;
    std::optional<double> m_retryAfter;
    std::string m_description;
};

} // namespace sayvelo
