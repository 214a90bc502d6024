// Roles, and the JSON form of messages and tools.
#include "ReasoningKit/ReasoningMessage.hpp"

#include "ReasoningKit/ReasoningError.hpp"

#include <Core/Assert.hpp>

#include <nlohmann/json.hpp>

namespace sayvelo {
namespace {

// Converts roles, messages and tools to JSON and back, refusing malformed input with a decoding
// error. `requiredString` and `optionalString` do the field checks for both `fromJson` methods,
// and `rawValue` is the one place that spells the role names. Keys that `toJson` leaves out come
// back as empty optionals or an empty call list, so a message survives the round trip.
const std::string &requiredString(const nlohmann::json &json, const char *key, const char *type)
{
    if (!json.is_object() || !json.contains(key) || !json.at(key).is_string()) {
        throw ReasoningError::decoding(std::string(type) + ": missing string \"" + key + "\"");
    }
    return json.at(key).get_ref<const std::string &>();
}

// A missing key and an explicit null both mean absent, while a value of another type is an error.
// Callers have already run `requiredString` on the same value, which establishes that it is an
// object.
std::optional<std::string> optionalString(const nlohmann::json &json, const char *key)
{
    const auto it = json.find(key);
    if (it == json.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw ReasoningError::decoding(std::string("ReasoningMessage: \"") + key +
                                       "\" is not a string");
    }
    return it->get<std::string>();
}

} // namespace

std::string_view rawValue(ReasoningMessage::Role role)
{
    using Role = ReasoningMessage::Role;
    switch (role) {
    case Role::System:
        return "system";
    case Role::User:
        return "user";
    case Role::Assistant:
        return "assistant";
    case Role::Tool:
        return "tool";
    }
    SAYVELO_UNREACHABLE("unknown role");
}

std::optional<ReasoningMessage::Role> roleFromRawValue(std::string_view raw)
{
    using Role = ReasoningMessage::Role;
    // Searching through `rawValue` keeps both directions in step, but a new role must also be
    // added to this list, or it could be written and not read back.
    for (const Role role : {Role::System, Role::User, Role::Assistant, Role::Tool}) {
        if (rawValue(role) == raw) {
            return role;
        }
    }
    return std::nullopt;
}

nlohmann::json ReasoningMessage::toJson() const
{
    nlohmann::json json = {{"role", rawValue(role)}, {"content", content}};
    // Absent optionals and an empty call list are omitted, not written as null or `[]`.
    if (toolCallID) {
        json["toolCallID"] = *toolCallID;
    }
    if (toolName) {
        json["toolName"] = *toolName;
    }
    if (!toolCalls.empty()) {
        auto &calls = json["toolCalls"] = nlohmann::json::array();
        for (const auto &call : toolCalls) {
            nlohmann::json encoded = {
                {"id", call.id}, {"name", call.name}, {"argumentsJSON", call.argumentsJSON}};
            if (call.thoughtSignature) {
                encoded["thoughtSignature"] = *call.thoughtSignature;
            }
            calls.push_back(std::move(encoded));
        }
    }
    return json;
}

ReasoningMessage ReasoningMessage::fromJson(const nlohmann::json &json)
{
    // `raw` refers into `json`, so it is usable only while that value lives.
    const auto &raw = requiredString(json, "role", "ReasoningMessage");
    const auto role = roleFromRawValue(raw);
    if (!role) {
        throw ReasoningError::decoding("ReasoningMessage: unknown role \"" + raw + "\"");
    }
    ReasoningMessage message{*role,
                             requiredString(json, "content", "ReasoningMessage"),
                             optionalString(json, "toolCallID"),
                             optionalString(json, "toolName"),
                             {}};
    if (const auto calls = json.find("toolCalls"); calls != json.end()) {
        // Null is refused here, unlike for the optional strings: the key must be missing or hold
        // an array. An empty array is fine.
        if (!calls->is_array()) {
            throw ReasoningError::decoding("ReasoningMessage: \"toolCalls\" is not a list");
        }
        for (const auto &call : *calls) {
            // Braced initialisers are evaluated in order, so an element that is not an object
            // fails at "id".
            message.toolCalls.push_back({requiredString(call, "id", "ToolCall"),
                                         requiredString(call, "name", "ToolCall"),
                                         requiredString(call, "argumentsJSON", "ToolCall"),
                                         optionalString(call, "thoughtSignature")});
        }
    }
    return message;
}

nlohmann::json ReasoningTool::toJson() const
{
    // The parameter schema travels as a string holding JSON text, not as a nested object.
    return {{"name", name}, {"description", description}, {"parametersJSON", parametersJSON}};
}

ReasoningTool ReasoningTool::fromJson(const nlohmann::json &json)
{
    return {requiredString(json, "name", "ReasoningTool"),
            requiredString(json, "description", "ReasoningTool"),
            requiredString(json, "parametersJSON", "ReasoningTool")};
}

} // namespace sayvelo
