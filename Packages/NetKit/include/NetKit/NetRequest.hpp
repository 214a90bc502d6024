// One HTTP request and the head of an answer, as every network client of the application sends
// and reads them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sayvelo {

/// Header fields in the order they are sent or arrived. Names compare without regard to case.
using NetHeaders = std::vector<std::pair<std::string, std::string>>;

/// Whether two header names are the same field (they compare without regard to letter case).
bool sameHeaderName(std::string_view a, std::string_view b);

/// The first value of `name` (any letter case) in `headers`, if any.
std::optional<std::string> netHeader(const NetHeaders &headers, std::string_view name);

/// Whether a transfer follows redirects itself or hands the redirect back as the answer.
enum class NetRedirects { Return, Follow };

/// One HTTP request. Plain value; any thread.
struct NetRequest {
    std::string method = "GET";
    std::string url;
    /// Sent as given; a field with an empty value is sent empty, not dropped.
    NetHeaders headers;
    /// Sent as is; empty means no body.
    std::string body;
    /// The longest the exchange may go without a byte moving in either direction, connecting
    /// included, measured on the client's clock; a body that keeps coming never times out.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    /// Followed redirects stay on http and https and stop after ten hops.
    NetRedirects redirects = NetRedirects::Return;

    /// The request a client face describes with the same fields (`method`, `url`, `headers`,
    /// `body`, and its idle `timeout`).
    template <typename FaceRequest>
    static NetRequest from(const FaceRequest &request, NetRedirects redirects)
    {
        return {request.method, request.url,     request.headers,
                request.body,   request.timeout, redirects};
    }
};

/// The status and header fields of one answer. Plain value; any thread.
struct NetHead {
    std::int64_t status = 0;
    NetHeaders headers;

    /// The first value of `name` (any letter case), if any.
    std::optional<std::string> header(std::string_view name) const
    {
        return netHeader(headers, name);
    }
};

} // namespace sayvelo
