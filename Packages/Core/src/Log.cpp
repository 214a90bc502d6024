// Logger factory: one shared fan-out sink so a capture added later sees every logger's lines.
#include "Core/Log.hpp"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/sinks/systemd_sink.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace sayvelo {
namespace {

// Builds named loggers that all write through one process-wide fan-out sink, to stderr and, where
// its socket exists, to the systemd journal. A logger reads its level from the environment when it
// is made, so a later change of the variable does not reach it. LogCapture adds its own sink to
// the same fan-out for as long as it lives and thus also records loggers made before it, but not
// lines their level already dropped.
std::shared_ptr<spdlog::sinks::dist_sink_mt> sharedSink()
{
    static const auto sink = [] {
        auto dist = std::make_shared<spdlog::sinks::dist_sink_mt>();
        auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        console->set_pattern("%Y-%m-%d %H:%M:%S.%e %^%l%$ [%n] %v");
        dist->add_sink(console);
        std::error_code ec;
        // The error code overload reports a failed check as false instead of throwing. The
        // variable counts as soon as it is set, even to an empty value.
        if (std::filesystem::exists("/run/systemd/journal/socket", ec) &&
            std::getenv("SAYVELO_LOG_NO_JOURNAL") == nullptr) {
            // Formatting on, so the journal shows which category wrote a line.
            auto journal = std::make_shared<spdlog::sinks::systemd_sink_mt>("sayvelo", true);
            journal->set_pattern("[%n] %v");
            dist->add_sink(journal);
        }
        dist->set_level(spdlog::level::trace);
        return dist;
    }();
    return sink;
}

spdlog::level::level_enum configuredLevel()
{
    const char *value = std::getenv("SAYVELO_LOG_LEVEL");
    if (value == nullptr || *value == '\0') {
        return spdlog::level::info;
    }
    // An unknown word must not silence every logger: spdlog reads it as "off".
    const auto level = spdlog::level::from_str(value);
    // The level "off" comes back both for that word and for unknown ones, so the text itself
    // decides: "loud" gives info, "off" gives off.
    if (level == spdlog::level::off && std::strcmp(value, "off") != 0) {
        return spdlog::level::info;
    }
    return level;
}

} // namespace

Logger Log::make(std::string_view category)
{
    auto logger = std::make_shared<spdlog::logger>(std::string(category), sharedSink());
    logger->set_level(configuredLevel());
    return logger;
}

bool Log::privateFieldsVisible()
{
    const char *value = std::getenv("SAYVELO_LOG_PRIVATE");
    // Only the exact text "1" counts; "true" leaves private fields hidden.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

class LogCapture::Sink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedLogLine> lines()
    {
        // The base sink holds this same mutex while it calls sink_it_, so the copy cannot race
        // with a thread that is logging.
        std::lock_guard lock(mutex_);
        return m_lines;
    }

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        // The message only views the logger's buffers, which may be gone after this call, hence
        // the copies into strings.
        m_lines.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                           std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}

private:
    std::vector<CapturedLogLine> m_lines;
};

LogCapture::LogCapture() : m_sink(std::make_shared<Sink>())
{
    sharedSink()->add_sink(m_sink);
}

LogCapture::~LogCapture()
{
    // The fan-out shares ownership of the sink and would go on filling it if it were not taken out
    // here.
    sharedSink()->remove_sink(m_sink);
}

std::vector<CapturedLogLine> LogCapture::lines() const
{
    return m_sink->lines();
}

bool LogCapture::contains(std::string_view text) const
{
    const auto all = m_sink->lines();
    return std::any_of(all.begin(), all.end(), [&](const CapturedLogLine &line) {
        return line.message.find(text) != std::string::npos;
    });
}

std::string LogCapture::joined() const
{
    std::string out;
    for (const auto &line : m_sink->lines()) {
        out += "[" + line.category + "] " + line.message + "\n";
    }
    return out;
}

} // namespace sayvelo
