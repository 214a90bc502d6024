// PostgREST upserts and deletes of synced rows.
#include "SyncKit/SupabaseRemoteSink.hpp"

#include "SyncKit/SupabaseSubscriptionBackend.hpp"
#include "SyncKit/SyncError.hpp"

#include "SyncedTableSpec.hpp"
#include "WireDate.hpp"

#include <Core/Assert.hpp>
#include <TranscriptionKit/HTTPClient.hpp>
#include <TranscriptionKit/PercentEncoding.hpp>

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>

namespace sayvelo {
namespace {

// Exchanges synced rows with a PostgREST backend. Upserts turn rows into a JSON array, deletes
// turn ids into a filter, and changedSince() turns a moment into a query whose answer is parsed
// back into rows. All three go through send(), which adds the headers and time limits and throws
// SyncError for a status outside 200 to 299, so its callers see a body only on success.
constexpr std::chrono::seconds kRequestTimeout{10};

// Each optional is read without a check because kind() has already chosen the matching getter.
// Null becomes an explicit JSON null, so the column is sent rather than left out.
nlohmann::json wireValue(const SendableValue &value)
{
    switch (value.kind()) {
    case SendableValue::Kind::String:
        return *value.stringValue();
    case SendableValue::Kind::Int:
        return *value.intValue();
    case SendableValue::Kind::Double:
        return *value.doubleValue();
    case SendableValue::Kind::Bool:
        return *value.boolValue();
    case SendableValue::Kind::Date:
        return wire::formatDate(*value.dateValue());
    case SendableValue::Kind::Null:
        return nullptr;
    }
    SAYVELO_UNREACHABLE("unknown SendableValue kind");
}

/// The backend's explanation of an error answer: PostgREST's "message" (with its "details"), or
/// the trimmed start of a body of another shape.
std::string errorMessage(const std::string &body)
{
    // With exceptions turned off, a body that is not JSON gives a discarded value, which is no
    // object, and control falls through to the raw text.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_object()) {
        std::string message;
        // The first key that holds a string wins. A message "a" with details "b" gives "a (b)"; if
        // the winning string is empty, the raw body is used instead.
        for (const char *key : {"message", "msg", "error_description", "error"}) {
            if (json.contains(key) && json[key].is_string()) {
                message = json[key].get<std::string>();
                break;
            }
        }
        if (json.contains("details") && json["details"].is_string() && !message.empty()) {
            message += " (" + json["details"].get<std::string>() + ")";
        }
        if (!message.empty()) {
            return message;
        }
    }
    constexpr std::size_t kLimit = 200;
    std::string text = body.substr(0, kLimit);
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text;
}

// Lets send() append "/rest/v1/" without doubling the slash: "host//" becomes "host".
std::string withoutTrailingSlashes(std::string url)
{
    while (url.ends_with('/')) {
        url.pop_back();
    }
    return url;
}

} // namespace

SupabaseRemoteSink::SupabaseRemoteSink(HTTPClient &http, std::string baseURL, std::string anonKey,
                                       AccessTokenSource accessToken)
    : m_http(http), m_baseURL(withoutTrailingSlashes(std::move(baseURL))),
      m_anonKey(std::move(anonKey)), m_accessToken(std::move(accessToken))
{
}

std::string SupabaseRemoteSink::wireRows(const std::vector<Payload> &rows)
{
    auto array = nlohmann::json::array();
    for (const auto &row : rows) {
        auto object = nlohmann::json::object();
        for (const auto &[column, value] : row) {
            object[column] = wireValue(value);
        }
        array.push_back(std::move(object));
    }
    // Texts arrive as valid UTF-8 from the database; replace rather than fail on a stray byte.
    return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void SupabaseRemoteSink::upsert(const std::vector<Payload> &rows, std::string_view table,
                                std::stop_token stop)
{
    // No rows means no request at all, so the token source is not asked either.
    if (rows.empty()) {
        return;
    }
    // The body returned by send() is dropped; only a thrown error tells the caller about the
    // outcome.
    send("POST", table, {}, wireRows(rows), stop);
}

void SupabaseRemoteSink::remove(const std::vector<std::string> &ids, std::string_view table,
                                std::stop_token stop)
{
    if (ids.empty()) {
        return;
    }
    // Each id is quoted, so a comma or parenthesis inside one stays part of it.
    std::string list;
    for (const auto &id : ids) {
        std::string quoted = "\"";
        for (const char c : id) {
            // Quotes and backslashes are escaped so they cannot end the quoted id early: a"b is
            // written as "a\"b".
            if (c == '"' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        quoted += '"';
        list += (list.empty() ? "" : ",") + quoted;
    }
    // Encoding comes last and covers the whole list, so the server decodes it first and then sees
    // the quotes and commas as built above.
    send("DELETE", table, "id=in." + percentEncodedQueryValue("(" + list + ")"), {}, stop);
}

std::vector<RemoteRow> SupabaseRemoteSink::changedSince(std::string_view table,
                                                        std::string_view userID, Instant since,
                                                        std::stop_token stop)
{
    // An unknown table fails here, before any request, because the spec supplies the filter and
    // order columns.
    const auto *spec = synced::findTable(table);
    if (!spec) {
        throw SyncError::invalidResponse(
            "The request could not be built: no synced table is named " + std::string(table) + ".");
    }
    // Each table is asked only by the columns its backend table has: a filter on another one
    // is refused with 400.
    const std::string moment = "\"" + wire::formatDate(since) + "\"";
    std::string changed;
    // Columns a and b with moment T give (a.gte."T",b.gte."T"), so a change in either is enough.
    // The comparison includes rows stamped exactly at since, so callers must accept seeing a row
    // again.
    for (const auto column : spec->changeColumns) {
        changed += (changed.empty() ? "" : ",") + std::string(column) + ".gte." + moment;
    }
    const std::string query = "select=*&user_id=eq." + percentEncodedQueryValue(userID) +
                              "&or=" + percentEncodedQueryValue("(" + changed + ")") +
                              "&order=" + std::string(spec->orderColumn) + ".asc";
    // Parsing does not throw here; malformed JSON fails the array test below and is reported as
    // invalidResponse.
    const auto body = nlohmann::json::parse(send("GET", table, query, {}, stop), nullptr, false);
    if (!body.is_array()) {
        throw SyncError::invalidResponse("the changed rows are not a JSON array");
    }
    std::vector<RemoteRow> rows;
    for (const auto &record : body) {
        // Records for which remoteRow() returns nothing are skipped without failing the whole
        // read.
        if (auto row = SupabaseSubscriptionBackend::remoteRow(record, since)) {
            rows.push_back(std::move(*row));
        }
    }
    return rows;
}

std::string SupabaseRemoteSink::send(std::string method, std::string_view table, std::string query,
                                     std::string body, std::stop_token stop)
{
    HTTPRequest request;
    request.method = std::move(method);
    request.url = m_baseURL + "/rest/v1/" + percentEncodedQueryValue(table);
    if (!query.empty()) {
        request.url += "?" + query;
    }
    request.timeout = kRequestTimeout;
    request.deadline = kRequestTimeout;
    // Without a signed-in token, the public key serves in both the apikey and Authorization
    // headers.
    const auto token = m_accessToken ? m_accessToken() : std::nullopt;
    request.setHeader("apikey", m_anonKey);
    request.setHeader("Authorization", "Bearer " + token.value_or(m_anonKey));
    // Tests request.method because the method parameter was moved from above.
    if (request.method == "POST") {
        request.setHeader("Content-Type", "application/json");
        // The merge-duplicates preference makes the POST an upsert: a row whose primary key exists
        // is updated instead of refused as a conflict.
        request.setHeader("Prefer", "resolution=merge-duplicates,return=representation");
    } else if (request.method == "DELETE") {
        request.setHeader("Prefer", "return=minimal");
    }
    request.setHeader("Accept", "application/json");
    request.body = std::move(body);

    const HTTPResponse response = m_http.send(request, stop);
    if (response.status < 200 || response.status > 299) {
        throw SyncError::rejected(response.status, errorMessage(response.body));
    }
    return response.body;
}

} // namespace sayvelo
