// One HTTP request and the head of an answer, as every network client of the application sends
// and reads them.
#pragma once

#include <chrono>
#include <cstddef>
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

/// The most body bytes a request collects unless it sets its own limit: far above any answer
/// read whole, far below what would hurt the machine.
inline constexpr std::size_t kDefaultBodyLimit = std::size_t{16} * 1024 * 1024;

/// One HTTP request. Plain value; any thread.
struct NetRequest {
    std::string method = "GET";
    std::string url;
    /// Sent as given; a field with an empty value is sent empty, not dropped.
    NetHeaders headers;
    /// Sent as is; empty means no body.
    std::string body;
    /// The longest the exchange may go without a byte moving in either direction, connecting
    /// included, measured on the client's clock; a body that keeps coming never times out on
    /// this alone.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
    /// The longest the whole exchange may take, from `open` to the body's last byte, measured
    /// on the client's clock. None for streams, which run as long as bytes keep moving.
    std::optional<std::chrono::milliseconds> deadline;
    /// The most bytes a read collects: a body read whole, or one line. A read that would pass
    /// it fails with `NetError::Kind::TooLarge`.
    std::size_t bodyLimit = kDefaultBodyLimit;
    /// Followed redirects stay on http and https and stop after ten hops.
    NetRedirects redirects = NetRedirects::Return;

    /// The request a client face describes with the same fields (`method`, `url`, `headers`,
    /// `body`, `deadline`, `bodyLimit`, and its idle `timeout`).
    template <typename FaceRequest>
    static NetRequest from(const FaceRequest &request, NetRedirects redirects)
    {
        NetRequest sent;
        sent.method = request.method;
        sent.url = request.url;
        sent.headers = request.headers;
        sent.body = request.body;
        sent.idleTimeout = request.timeout;
        sent.deadline = request.deadline;
        sent.bodyLimit = request.bodyLimit;
        sent.redirects = redirects;
        return sent;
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
