// The JSON form of an instant in values the application encodes itself: an internet date-time.
#pragma once

#include "PersistenceKit/DateCodec.hpp"

#include <nlohmann/json.hpp>

/// An `Instant` is written as an internet date-time in UTC to the whole second (such as
/// "2026-01-05T09:30:00Z") and read back from that form; anything else fails to decode.
template <> struct nlohmann::adl_serializer<sayvelo::Instant> {
    static void to_json(nlohmann::json &json, const sayvelo::Instant &instant)
    {
        json = sayvelo::DateCodec::formatInternet(instant);
    }
    static void from_json(const nlohmann::json &json, sayvelo::Instant &instant)
    {
        if (!json.is_string()) {
            throw nlohmann::json::type_error::create(302, "a date must be a string", &json);
        }
        const auto parsed = sayvelo::DateCodec::parseInternet(json.get_ref<const std::string &>());
        if (!parsed) {
            throw nlohmann::json::other_error::create(501, "not an internet date-time", &json);
        }
        instant = *parsed;
    }
};
