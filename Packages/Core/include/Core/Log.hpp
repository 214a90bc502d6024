// Loggers of the application's own code, private-field redaction and a capture sink for tests.
#pragma once

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// A logger of one category under the subsystem "ai.sayvelo". Any thread.
using Logger = std::shared_ptr<spdlog::logger>;

/// Makes the loggers of the application's own code. Stateless namespace.
namespace Log {
/// The subsystem every logger of the application belongs to.
inline constexpr std::string_view subsystem = "ai.sayvelo";

/// Returns a new logger of `category` writing to stderr, the systemd journal (when one listens)
/// and every active `LogCapture`. The level comes from SAYVELO_LOG_LEVEL (default "info").
Logger make(std::string_view category);

/// True when private fields may be shown in the clear (SAYVELO_LOG_PRIVATE=1).
bool privateFieldsVisible();
} // namespace Log

/// Wraps a log argument that may hold user data or secrets: it renders as "<private>" unless
/// SAYVELO_LOG_PRIVATE=1. Use it only inside the log call's full expression.
template <typename T>
struct Private {
    const T &value;
};
template <typename T>
Private(const T &) -> Private<T>;

/// One captured log line.
struct CapturedLogLine {
    std::string category;
    spdlog::level::level_enum level;
    std::string message;
};

/// While alive, receives a copy of every line any logger writes at or above its level. Any thread;
/// serialises internally. Owned by the test that makes it.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    std::vector<CapturedLogLine> lines() const;
    /// True when any captured message contains `text`.
    bool contains(std::string_view text) const;
    /// Every captured message joined with newlines, for assertion messages.
    std::string joined() const;

private:
    class Sink;
    std::shared_ptr<Sink> m_sink;
};

} // namespace sayvelo

template <typename T>
struct fmt::formatter<sayvelo::Private<T>> : fmt::formatter<std::string_view> {
    template <typename Context>
    auto format(const sayvelo::Private<T> &field, Context &ctx) const
    {
        if (!sayvelo::Log::privateFieldsVisible()) {
            return fmt::formatter<std::string_view>::format("<private>", ctx);
        }
        return fmt::format_to(ctx.out(), "{}", field.value);
    }
};
