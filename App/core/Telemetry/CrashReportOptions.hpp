// How the crash-report client is started.
#pragma once

#include "Telemetry/CrashEvent.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

class MainQueue;

/// The client's options. Plain value; any thread.
struct CrashReportOptions {
    std::string dsn;
    std::string releaseName;
    std::string environment = "production";
    /// Kept as configured; this client records no performance traces, so it changes nothing.
    double tracesSampleRate = 0.0;
    bool attachStacktrace = false;
    bool enableAutoSessionTracking = true;
    bool enableAppHangTracking = false;
    std::chrono::milliseconds appHangTimeout{2000};
    /// Given each event before it is sent; returns the event to send, or none to drop it. Runs on
    /// the client's sending thread.
    std::function<std::optional<CrashEvent>(CrashEvent)> beforeSend;
};

/// A crash and error reporting client. Main thread only; owned by whoever starts it.
class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    /// Starts (or starts again) reporting with `options`; hangs are watched through `mainQueue`.
    /// Returns false, after logging why, when the options cannot be used (reporting stays off).
    virtual bool start(const CrashReportOptions &options, MainQueue &mainQueue) = 0;
};

} // namespace sayvelo
