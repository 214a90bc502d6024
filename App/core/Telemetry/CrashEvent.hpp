// An error event as it is reported, and the envelope that carries events and sessions.
#pragma once

#include <Core/AppClock.hpp>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// Who the event concerns. Plain value; any thread.
struct EventUser {
    std::optional<std::string> id;
    std::optional<std::string> email;
    std::optional<std::string> username;
    std::optional<std::string> ipAddress;
    /// Any further fields, sent as they are.
    std::map<std::string, std::string> data;

    friend bool operator==(const EventUser &, const EventUser &) = default;
};

/// One frame of a stack trace, oldest call first in `EventException::frames`.
struct EventFrame {
    std::uint64_t instructionAddress = 0;
    /// The file of the module the address lies in, if known.
    std::string module;
    /// The function, when it could be named.
    std::string function;

    friend bool operator==(const EventFrame &, const EventFrame &) = default;
};

/// A module a frame lies in, so the service can name what this client could not.
struct EventImage {
    std::string codeFile;
    std::uint64_t address = 0;
    std::uint64_t size = 0;
    /// The GNU build identifier in hexadecimal; empty when unknown.
    std::string codeID;

    friend bool operator==(const EventImage &, const EventImage &) = default;
};

/// What ended or troubled the process.
struct EventException {
    std::string type;
    std::string value;
    /// "signalhandler", "terminate" or "AppHang".
    std::string mechanism;
    bool handled = false;
    std::optional<int> signalNumber;
    std::vector<EventFrame> frames;

    friend bool operator==(const EventException &, const EventException &) = default;
};

/// One error event. Plain value; any thread.
struct CrashEvent {
    /// 32 lower-case hexadecimal digits.
    std::string eventID;
    Instant timestamp;
    /// "fatal" or "error".
    std::string level = "error";
    std::string release;
    std::string environment;
    std::optional<EventUser> user;
    std::optional<EventException> exception;
    std::vector<EventImage> images;

    /// The event's JSON form; absent fields are left out.
    nlohmann::json toJson() const;
};

/// A session's state as reported at its start, end or crash.
struct SessionUpdate {
    /// Lower-case UUID.
    std::string sessionID;
    bool initial = false;
    Instant started;
    Instant timestamp;
    /// "ok", "exited", "crashed" or "abnormal".
    std::string status = "ok";
    int errors = 0;
    std::string release;
    std::string environment;

    nlohmann::json toJson() const;
};

/// A new event identifier: 32 random lower-case hexadecimal digits.
std::string newEventID();

/// An envelope: a header line naming `eventID` (when not empty) and the address, then each
/// item as a header line with its type and length and a line of payload.
std::string makeEnvelope(const std::string &dsnText, const std::optional<CrashEvent> &event,
                         const std::vector<SessionUpdate> &sessions, Instant sentAt);

/// "2024-05-01T12:00:00.123Z".
std::string isoTimestamp(Instant instant);

} // namespace sayvelo
