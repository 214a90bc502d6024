// The remote sink over the backend service's REST interface (PostgREST).
#pragma once

#include "SyncKit/RemoteChangeSource.hpp"
#include "SyncKit/RemoteSink.hpp"

#include <functional>
#include <optional>
#include <string>

namespace sayvelo {

class HTTPClient;

/// Upserts rows with one "POST <address>/rest/v1/<table>" whose body is the JSON array of the
/// rows (dates as "yyyy-MM-ddTHH:mm:ss.SSSZ", null for a local NULL) and whose "Prefer" header
/// asks to merge duplicates on the primary key and to return the stored rows; deletes with one
/// "DELETE <address>/rest/v1/<table>?id=in.(...)"; reads changed rows with one "GET" filtered by
/// owner and by the date columns the backend's table has (notes "updated_at", folders
/// "created_at" or "deleted_at", transcriptions "timestamp"), oldest first. All carry the
/// public key and the signed-in session's access token (the public key when there is no
/// session). A status outside 200...299 throws `SyncError::rejected` with the backend's own
/// message; transport failures throw the HTTP client's error unchanged. Nothing is retried or
/// logged here. Any thread; holds no mutable state. Owned by the sync engine; borrows the HTTP
/// client.
class SupabaseRemoteSink final : public RemoteSink, public RemoteChangeSource {
public:
    /// Gives the access token of the signed-in session, or none when signed out.
    using AccessTokenSource = std::function<std::optional<std::string>()>;

    SupabaseRemoteSink(HTTPClient &http, std::string baseURL, std::string anonKey,
                       AccessTokenSource accessToken);

    void upsert(const std::vector<Payload> &rows, std::string_view table,
                std::stop_token stop = {}) override;
    void remove(const std::vector<std::string> &ids, std::string_view table,
                std::stop_token stop = {}) override;
    std::vector<RemoteRow> changedSince(std::string_view table, std::string_view userID,
                                        Instant since, std::stop_token stop = {}) override;

    /// The JSON array the rows travel as.
    static std::string wireRows(const std::vector<Payload> &rows);

private:
    /// Sends one request and returns the body of its successful answer.
    std::string send(std::string method, std::string_view table, std::string query,
                     std::string body, std::stop_token stop);

    HTTPClient &m_http;
    const std::string m_baseURL;
    const std::string m_anonKey;
    const AccessTokenSource m_accessToken;
};

} // namespace sayvelo
