// A request in flight whose answer's head has arrived and whose body is read as it comes.
#pragma once

#include "NetKit/NetRequest.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sayvelo {

/// The answer of `NetClient::open`. Reading pulls the transfer forward on the calling thread;
/// destroying the object aborts the transfer and closes its connection. Every read throws
/// `NetError` when the transfer fails, goes idle for the request's time-out, passes its
/// deadline, or the stop token given to `open` is requested. Confined to one thread; owned by
/// the caller of `open`.
class NetTransfer {
public:
    class Exchange;
    explicit NetTransfer(std::unique_ptr<Exchange> exchange);
    ~NetTransfer();
    NetTransfer(const NetTransfer &) = delete;
    NetTransfer &operator=(const NetTransfer &) = delete;

    /// The final answer's status and header fields.
    const NetHead &head() const;
    /// The redirects followed on the way, in order, each with its status and header fields (a
    /// redirect may say more about the target than the target itself).
    const std::vector<NetHead> &redirects() const;
    /// The body length the answer announced, or -1 when it named none.
    std::int64_t expectedLength() const;

    /// The next body line without its line feed (a carriage return before it stays), however
    /// the bytes were split; a last line without a line feed counts. Nothing at the body's end.
    /// A line longer than the request's `bodyLimit` fails with `NetError::Kind::TooLarge`.
    std::optional<std::string> readLine();
    /// Reads until the body ends or more than `limit` bytes have come; returns at most
    /// `limit + 1` bytes.
    std::string readUpTo(std::size_t limit);
    /// Hands the body to `sink` piece by piece as it arrives, until it ends. A sink that returns
    /// false cancels the transfer (`NetError::Kind::Cancelled`).
    void readPieces(const std::function<bool(std::string_view piece)> &sink);
    /// The rest of the body; fails with `NetError::Kind::TooLarge` once it passes the
    /// request's `bodyLimit`.
    std::string readAll();

private:
    std::unique_ptr<Exchange> m_exchange;
};

} // namespace sayvelo
