// Reading an answer's body as lines, bounded slices, pieces or whole.
#include "NetKit/NetTransfer.hpp"

#include "NetExchange.hpp"
#include "NetKit/NetError.hpp"

#include <algorithm>

namespace sayvelo {

NetTransfer::NetTransfer(std::unique_ptr<Exchange> exchange) : m_exchange(std::move(exchange)) {}

// Defined where Exchange is complete, which deleting it through the unique_ptr requires.
NetTransfer::~NetTransfer() = default;

const NetHead &NetTransfer::head() const
{
    return m_exchange->head();
}

const std::vector<NetHead> &NetTransfer::redirects() const
{
    return m_exchange->redirects();
}

std::int64_t NetTransfer::expectedLength() const
{
    return m_exchange->expectedLength();
}

// Drops the '\n' but keeps a '\r' before it. Returns nullopt only once the body has ended cleanly
// with nothing left over.
std::optional<std::string> NetTransfer::readLine()
{
    auto &exchange = *m_exchange;
    std::size_t searchFrom = 0;
    for (;;) {
        const std::string_view buffered = exchange.buffered();
        // npos is the largest size_t, so the minimum below is the buffered size while no newline
        // is found. With a limit of 6, "abcdef\n" gives 6 and passes, "abcdefg\n" gives 7 and
        // throws.
        const auto newline = buffered.find('\n', searchFrom);
        // A peer that never ends a line must not fill memory, and a line that ended in the same
        // read that took it past the limit is just as long.
        if (std::min(newline, buffered.size()) > exchange.bodyLimit()) {
            throw NetError::tooLarge(exchange.bodyLimit());
        }
        if (newline != std::string_view::npos) {
            std::string line(buffered.substr(0, newline));
            exchange.consume(newline + 1);
            return line;
        }
        // Nothing is consumed before the next pass, so bytes already searched can be skipped.
        searchFrom = buffered.size();
        if (exchange.finished()) {
            // Thrown before the leftover is returned, so a line cut off by a failure does not pass
            // for a last line.
            exchange.throwIfFailed();
            if (buffered.empty()) {
                return std::nullopt;
            }
            std::string line(buffered);
            exchange.consume(line.size());
            return line;
        }
        exchange.pump();
    }
}

std::string NetTransfer::readUpTo(std::size_t limit)
{
    auto &exchange = *m_exchange;
    while (!exchange.finished() && exchange.buffered().size() <= limit) {
        exchange.pump();
    }
    // A failure counts only when it left too few bytes; limit + 1 bytes are handed over even if
    // the transfer failed after them.
    if (exchange.buffered().size() <= limit) {
        exchange.throwIfFailed();
    }
    std::string bytes(exchange.buffered().substr(0, limit + 1));
    exchange.consume(bytes.size());
    return bytes;
}

void NetTransfer::readPieces(const std::function<bool(std::string_view piece)> &sink)
{
    auto &exchange = *m_exchange;
    for (;;) {
        const std::string_view piece = exchange.buffered();
        if (!piece.empty()) {
            const bool wanted = sink(piece);
            exchange.consume(piece.size());
            if (!wanted) {
                throw NetError(NetError::Kind::Cancelled, "The body was refused.");
            }
            // Going round again hands over what is buffered before a failure is looked at.
            continue;
        }
        if (exchange.finished()) {
            exchange.throwIfFailed();
            return;
        }
        exchange.pump();
    }
}

std::string NetTransfer::readAll()
{
    const std::size_t limit = m_exchange->bodyLimit();
    std::string body;
    readPieces([&](std::string_view piece) {
        // The body never exceeds the limit, so the subtraction cannot wrap. With a limit of 5 and
        // 3 bytes held, a piece of 3 is refused.
        if (piece.size() > limit - body.size()) {
            throw NetError::tooLarge(limit);
        }
        body.append(piece);
        return true;
    });
    return body;
}

} // namespace sayvelo
