// Strict decoding of the product cloud's records: a record decodes whole or not at all.
#include "Cloud/CloudUsage.hpp"

#include "Cloud/CloudError.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace sayvelo {
namespace {

using Json = nlohmann::json;

/// Reads the fields of one JSON object, naming the full key path in its failures.
class ObjectReader {
public:
    // The reader only refers to `object`, so the parsed document must outlive it and every reader
    // taken from it. An empty path marks the top-level object, which has no key to name in the
    // message.
    ObjectReader(const Json &object, std::string path) : m_object(object), m_path(std::move(path))
    {
        if (!m_object.is_object()) {
            throw CloudError::decoding(m_path.empty() ? "The answer is not a JSON object."
                                                      : "The value of \"" + m_path +
                                                            "\" is not a JSON object.");
        }
    }

    // Turns the library's parse exception into a `CloudError`, so bad syntax reaches the caller as
    // the same error type as a bad field.
    static Json parse(std::string_view text)
    {
        try {
            return Json::parse(text);
        } catch (const Json::exception &) {
            throw CloudError::decoding("The answer is not valid JSON.");
        }
    }

    std::string text(const char *key) const
    {
        const Json &value = required(key);
        if (!value.is_string()) {
            throw wrongType(key, "a text");
        }
        return value.get<std::string>();
    }

    // Unlike the readers built on `required`, this one takes a missing key and a null alike as no
    // value; a present value of another type still throws.
    std::optional<std::string> optionalText(const char *key) const
    {
        const auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null()) {
            return std::nullopt;
        }
        if (!found->is_string()) {
            throw wrongType(key, "a text");
        }
        return found->get<std::string>();
    }

    std::int64_t integer(const char *key) const
    {
        const Json &value = required(key);
        // The library parses integers without a minus sign as unsigned, and `is_number_integer()`
        // is true for those too. This test must therefore come first: 9223372036854775808 would
        // otherwise reach the signed branch and turn negative instead of being refused.
        if (value.is_number_unsigned()) {
            if (value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                throw wrongType(key, "a 64-bit integer");
            }
            return static_cast<std::int64_t>(value.get<std::uint64_t>());
        }
        if (value.is_number_integer()) {
            return value.get<std::int64_t>();
        }
        // A number written with a fraction part still counts when it is a whole one (12.0).
        if (value.is_number_float()) {
            const double number = value.get<double>();
            // A double holds 2^63 exactly but not 2^63 - 1, which would round up to it. Hence the
            // upper bound is exclusive, while -2^63 itself fits and is allowed. Within these
            // bounds the cast to 64 bits is defined.
            constexpr double kLimit = 9223372036854775808.0; // 2^63
            // 12.5 fails the first test because `trunc` gives 12. An integer too long for 64 bits,
            // which the library parses as a double, fails the range tests.
            if (std::trunc(number) == number && number >= -kLimit && number < kLimit) {
                return static_cast<std::int64_t>(number);
            }
        }
        throw wrongType(key, "a 64-bit integer");
    }

    double number(const char *key) const
    {
        const Json &value = required(key);
        // Integers pass as well as fractions, so 90 and 90.5 both decode.
        if (!value.is_number()) {
            throw wrongType(key, "a number");
        }
        return value.get<double>();
    }

    bool boolean(const char *key) const
    {
        const Json &value = required(key);
        if (!value.is_boolean()) {
            throw wrongType(key, "true or false");
        }
        return value.get<bool>();
    }

    // The nested reader carries the joined path, so a failure inside it names
    // "monthToDate.input_tokens" and not just the last key. It refers into the same document as
    // its parent.
    ObjectReader object(const char *key) const { return ObjectReader(required(key), pathOf(key)); }

private:
    // Returns a reference into the document, valid while the document lives. A null is refused
    // here with its own message, so callers have only the type left to check.
    const Json &required(const char *key) const
    {
        const auto found = m_object.find(key);
        if (found == m_object.end()) {
            throw CloudError::decoding("The key \"" + pathOf(key) + "\" is missing.");
        }
        if (found->is_null()) {
            throw CloudError::decoding("The key \"" + pathOf(key) + "\" is null.");
        }
        return *found;
    }

    // Only builds the error; the caller throws it.
    CloudError wrongType(const char *key, const char *expected) const
    {
        return CloudError::decoding("The value of \"" + pathOf(key) + "\" is not " + expected +
                                    ".");
    }

    std::string pathOf(const char *key) const { return m_path.empty() ? key : m_path + "." + key; }

    const Json &m_object;
    std::string m_path;
};

} // namespace

CloudUsage CloudUsage::fromJSON(std::string_view json)
{
    // Held in a local variable because both readers below refer into it; the fields are copied out
    // before it is destroyed.
    const Json document = ObjectReader::parse(json);
    const ObjectReader reader(document, {});
    CloudUsage usage;
    // Keys are checked in the order of these statements, so an answer with several bad keys is
    // reported by the first. A throw discards the partly filled record.
    usage.userId = reader.text("userId");
    usage.email = reader.optionalText("email");
    usage.plan = reader.text("plan");
    usage.creditBalance = reader.integer("creditBalance");
    usage.hasStripeCustomer = reader.boolean("hasStripeCustomer");
    const ObjectReader month = reader.object("monthToDate");
    usage.monthToDate.inputTokens = month.integer("input_tokens");
    usage.monthToDate.outputTokens = month.integer("output_tokens");
    usage.monthToDate.audioSeconds = month.number("audio_seconds");
    usage.monthToDate.creditsSpent = month.integer("credits_spent");
    usage.monthToDate.requestCount = month.integer("request_count");
    usage.periodStart = reader.text("periodStart");
    return usage;
}

CloudDeviceRegistration CloudDeviceRegistration::fromJSON(std::string_view json)
{
    const Json document = ObjectReader::parse(json);
    const ObjectReader reader(document, {});
    // Braced initialisers are evaluated left to right, so a missing "deviceId" is reported before
    // a missing "apiKey".
    return {reader.text("deviceId"), reader.text("apiKey")};
}

CloudBindResult CloudBindResult::fromJSON(std::string_view json)
{
    const Json document = ObjectReader::parse(json);
    const ObjectReader reader(document, {});
    CloudBindResult result;
    result.deviceId = reader.text("deviceId");
    result.userId = reader.text("userId");
    result.userEmail = reader.text("userEmail");
    result.plan = reader.text("plan");
    result.creditBalance = reader.integer("creditBalance");
    return result;
}

CloudPageAddress CloudPageAddress::fromJSON(std::string_view json)
{
    const Json document = ObjectReader::parse(json);
    const ObjectReader reader(document, {});
    // Any text passes here, an empty one included; the form of the address is not checked.
    return {reader.text("url")};
}

} // namespace sayvelo
