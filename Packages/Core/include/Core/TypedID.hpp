// Identifiers that carry the kind of thing they name in their type.
#pragma once

#include "Core/Uuid.hpp"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace sayvelo {

enum class NoteIDTag {};
enum class FolderIDTag {};
enum class TranscriptionIDTag {};
enum class ConversationIDTag {};
enum class SpeakerProfileIDTag {};
enum class ContactIDTag {};

/// A UUID tagged with the kind of record it names; identifiers of different kinds do not mix.
/// Plain value; any thread.
template <typename Tag>
class TypedID {
public:
    explicit TypedID(Uuid rawValue) : m_rawValue(rawValue) {}

    /// Parses `text` as a UUID; a text that is not one gives no identifier.
    static std::optional<TypedID> fromString(std::string_view text)
    {
        if (auto uuid = Uuid::parse(text)) {
            return TypedID(*uuid);
        }
        return std::nullopt;
    }

    const Uuid &rawValue() const { return m_rawValue; }
    /// The UUID's 36-character text with upper-case letters.
    std::string description() const { return m_rawValue.uppercaseString(); }

    friend bool operator==(const TypedID &, const TypedID &) = default;

private:
    Uuid m_rawValue;
};

using NoteID = TypedID<NoteIDTag>;
using FolderID = TypedID<FolderIDTag>;
using TranscriptionID = TypedID<TranscriptionIDTag>;
using ConversationID = TypedID<ConversationIDTag>;
using SpeakerProfileID = TypedID<SpeakerProfileIDTag>;
using ContactID = TypedID<ContactIDTag>;

} // namespace sayvelo

// JSON form: {"rawValue": "<UUID text>"}.
namespace nlohmann {
template <typename Tag>
struct adl_serializer<sayvelo::TypedID<Tag>> {
    static sayvelo::TypedID<Tag> from_json(const json &json)
    {
        if (!json.is_object() || !json.contains("rawValue") || !json.at("rawValue").is_string()) {
            throw std::invalid_argument("identifier: member \"rawValue\" is missing");
        }
        auto id = sayvelo::TypedID<Tag>::fromString(json.at("rawValue").get<std::string>());
        if (!id) {
            throw std::invalid_argument("identifier: \"rawValue\" is not a UUID");
        }
        return *id;
    }
    static void to_json(json &json, const sayvelo::TypedID<Tag> &id)
    {
        json = nlohmann::json{{"rawValue", id.description()}};
    }
};
} // namespace nlohmann

template <typename Tag>
struct std::hash<sayvelo::TypedID<Tag>> {
    std::size_t operator()(const sayvelo::TypedID<Tag> &id) const noexcept
    {
        return std::hash<sayvelo::Uuid>{}(id.rawValue());
    }
};
