// The JSON forms the crash-report service reads.
#include "Telemetry/CrashEvent.hpp"

#include <Core/Uuid.hpp>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

std::string hexAddress(std::uint64_t address)
{
    // Addresses travel as text, for example 4096 as "0x1000", because many JSON readers lose
    // precision in integers above 2^53.
    return fmt::format("0x{:x}", address);
}

void putIfPresent(nlohmann::json &object, const char *key, const std::optional<std::string> &value)
{
    // An absent value leaves its key out instead of writing null.
    if (value) {
        object[key] = *value;
    }
}

} // namespace

std::string isoTimestamp(Instant instant)
{
    // The fraction is worked out apart from the whole seconds, since `std::tm` holds none. At
    // 1,007 ms after the epoch the seconds part is 1 and the remainder 7, padded to "007".
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(instant);
    return fmt::format("{:%Y-%m-%dT%H:%M:%S}.{:03d}Z",
                       fmt::gmtime(std::chrono::system_clock::to_time_t(seconds)),
                       static_cast<int>(((millis % 1000) + 1000) % 1000));
}

std::string newEventID()
{
    // The usual 36-character UUID text loses its four hyphens, leaving 32 hex digits.
    std::string id;
    for (char c : Uuid::random().lowercaseString()) {
        if (c != '-') {
            id.push_back(c);
        }
    }
    return id;
}

nlohmann::json CrashEvent::toJson() const
{
    // In these braces a list of pairs that each start with a string becomes a JSON object, which
    // is why a single-field object needs double braces.
    nlohmann::json event = {
        {"event_id", eventID},
        {"timestamp", isoTimestamp(timestamp)},
        {"platform", "native"},
        {"level", level},
        {"release", release},
        {"environment", environment},
        {"contexts", {{"os", {{"name", "Linux"}}}}},
    };
    if (user) {
        // Made an object explicitly, so a user with no field set is written as {} and not as null.
        nlohmann::json fields = nlohmann::json::object();
        putIfPresent(fields, "id", user->id);
        putIfPresent(fields, "email", user->email);
        putIfPresent(fields, "username", user->username);
        putIfPresent(fields, "ip_address", user->ipAddress);
        for (const auto &[key, value] : user->data) {
            // The first write creates "data", so the key is missing when the user has no extra
            // data.
            fields["data"][key] = value;
        }
        event["user"] = std::move(fields);
    }
    if (exception) {
        nlohmann::json mechanism = {{"type", exception->mechanism},
                                    {"handled", exception->handled}};
        // Only an exception with a signal number gets this block, and its type doubles as the
        // signal's name: number 11 with type "SIGSEGV" gives both under "signal".
        if (exception->signalNumber) {
            mechanism["meta"]["signal"] = {{"number", *exception->signalNumber},
                                           {"name", exception->type}};
        }
        nlohmann::json value = {
            {"type", exception->type}, {"value", exception->value}, {"mechanism", mechanism}};
        // Without frames the "stacktrace" key is left out entirely. Otherwise the frames keep the
        // order they were collected in.
        if (!exception->frames.empty()) {
            nlohmann::json frames = nlohmann::json::array();
            for (const auto &frame : exception->frames) {
                nlohmann::json entry = {{"instruction_addr", hexAddress(frame.instructionAddress)}};
                // A frame that could not be matched to a module or function still goes out with
                // its address alone.
                if (!frame.module.empty()) {
                    entry["package"] = frame.module;
                }
                if (!frame.function.empty()) {
                    entry["function"] = frame.function;
                }
                frames.push_back(std::move(entry));
            }
            value["stacktrace"] = {{"frames", std::move(frames)}};
        }
        // The explicit array keeps "values" a list of one; bare braces around a single value may
        // be read as a copy of that value.
        event["exception"] = {{"values", nlohmann::json::array({std::move(value)})}};
    }
    if (!images.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto &image : images) {
            nlohmann::json entry = {{"type", "elf"},
                                    {"code_file", image.codeFile},
                                    {"image_addr", hexAddress(image.address)},
                                    {"image_size", image.size}};
            if (!image.codeID.empty()) {
                entry["code_id"] = image.codeID;
            }
            list.push_back(std::move(entry));
        }
        event["debug_meta"] = {{"images", std::move(list)}};
    }
    return event;
}

nlohmann::json SessionUpdate::toJson() const
{
    // Seconds with a fraction, so 1,500 ms gives 1.5. It turns negative if `timestamp` lies before
    // `started`, and is then sent as 0.
    const auto duration = std::chrono::duration<double>(timestamp - started).count();
    return {{"sid", sessionID},
            {"init", initial},
            {"started", isoTimestamp(started)},
            {"timestamp", isoTimestamp(timestamp)},
            {"status", status},
            {"errors", errors},
            {"duration", duration < 0 ? 0.0 : duration},
            {"attrs", {{"release", release}, {"environment", environment}}}};
}

std::string makeEnvelope(const std::string &dsnText, const std::optional<CrashEvent> &event,
                         const std::vector<SessionUpdate> &sessions, Instant sentAt)
{
    // The envelope is made of lines: this header, then for each item a header line and its payload
    // line. "event_id" appears only when an event is inside.
    nlohmann::json header = {{"dsn", dsnText}, {"sent_at", isoTimestamp(sentAt)}};
    if (event) {
        header["event_id"] = event->eventID;
    }
    std::string envelope = header.dump() + "\n";
    auto addItem = [&envelope](const char *type, const nlohmann::json &payload) {
        // Bytes that are not valid UTF-8 are replaced instead of making `dump` throw, so a damaged
        // module path or message does not lose the report. The indent of -1 keeps the payload on
        // one line.
        const std::string body =
            payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // The length is taken from the finished text, after any replacement, and counts bytes
        // without the closing line break: a body of {"a":1} gives 7.
        envelope += nlohmann::json{{"type", type}, {"length", body.size()}}.dump() + "\n";
        envelope += body + "\n";
    };
    if (event) {
        addItem("event", event->toJson());
    }
    // Sessions follow the event in the order given; with neither, the envelope is the header line
    // alone.
    for (const auto &session : sessions) {
        addItem("session", session.toJson());
    }
    return envelope;
}

} // namespace sayvelo
