// A crash record from the spool file and the event it becomes at the next start.
#pragma once

#include "Telemetry/CrashEvent.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// What the crash handler wrote. Plain value; any thread.
struct CrashRecord {
    struct Mapping {
        std::uint64_t start = 0;
        std::uint64_t end = 0;
        std::uint64_t offset = 0;
        bool executable = false;
        std::string path;
    };

    std::string release;
    std::string environment;
    std::string sessionID;
    Instant sessionStarted;
    /// Build identifiers of the modules loaded when reporting started, by path.
    std::vector<std::pair<std::string, std::string>> moduleBuildIDs;
    Instant time;
    int signal = 0;
    int code = 0;
    std::uint64_t faultAddress = 0;
    std::uint64_t programCounter = 0;
    /// Set when `std::terminate` ended the process.
    std::optional<std::string> terminateType;
    std::string terminateMessage;
    /// Raw return addresses, innermost first.
    std::vector<std::uint64_t> frames;
    std::vector<Mapping> mappings;

    /// The record in `text`; none when it is not a complete record (a crash while writing it) or
    /// holds a number out of its range.
    static std::optional<CrashRecord> parse(std::string_view text);

    /// The header lines the handler writes first: release, environment, session and the
    /// build identifiers of the modules loaded now.
    static std::string headerFor(const std::string &release, const std::string &environment,
                                 const std::string &sessionID, Instant sessionStarted);

    /// The fatal event: signal or terminate, frames from the faulting one outwards, named where
    /// the same module (same path and build identifier) is loaded in this process, and the images
    /// they lie in.
    CrashEvent symbolicate() const;
};

/// The instant `seconds` after the Unix epoch; none when there is no number or the clock cannot
/// represent it (files left by an earlier run may hold anything).
std::optional<Instant> instantFromEpochSeconds(std::optional<std::uint64_t> seconds);

} // namespace sayvelo
