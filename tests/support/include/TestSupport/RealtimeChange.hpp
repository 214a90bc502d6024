// A row change as the realtime server sends it to a subscribed channel.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace sayvelo::test {

/// The "postgres_changes" message for one change of `table` on the channel `topic`: `type` is
/// INSERT, UPDATE or DELETE; a deletion carries only the old row's key in `oldRecord`.
inline std::string realtimeChange(const std::string &topic, const std::string &table,
                                  const std::string &type, const nlohmann::json &record,
                                  const nlohmann::json &oldRecord = nlohmann::json::object())
{
    return nlohmann::json{{"topic", topic},
                          {"event", "postgres_changes"},
                          {"payload",
                           {{"data",
                             {{"schema", "public"},
                              {"table", table},
                              {"commit_timestamp", "2024-05-01T10:00:00.123456+00:00"},
                              {"type", type},
                              {"record", record},
                              {"old_record", oldRecord},
                              {"errors", nullptr}}},
                            {"ids", nlohmann::json::array({1})}}},
                          {"ref", nullptr}}
        .dump();
}

} // namespace sayvelo::test
