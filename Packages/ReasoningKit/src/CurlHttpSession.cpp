// The streaming HTTP client of the reasoning layer, a face of the network layer's client: its
// transfers are read line by line, and the layer's failures become `HttpError`s.
#include "ReasoningKit/HttpSession.hpp"

#include "ReasoningKit/HttpError.hpp"

#include <Core/Assert.hpp>
#include <NetKit/NetError.hpp>
#include <NetKit/NetTransfer.hpp>

namespace sayvelo {
namespace {

// Lets the reasoning layer read a network transfer line by line and receive its failures as
// `HttpError`s. `HttpSession::open` converts the request, starts the transfer and stores it in the
// `Impl` owned by the returned stream, from which `readLine` and `readUpTo` then pull. Opening and
// reading both run inside `translated`, which turns a `NetError` into the matching `HttpError`:
// cancellation and time-outs get fixed texts, while the other kinds become `Transport` and keep
// their own.
HttpError httpErrorOf(const NetError &error)
{
    switch (error.kind()) {
    case NetError::Kind::Cancelled:
        return HttpError(HttpError::Kind::Cancelled, "The request was cancelled.");
    case NetError::Kind::TimedOut:
        return HttpError(HttpError::Kind::TimedOut, "The request timed out.");
    case NetError::Kind::NotHttp:
    case NetError::Kind::Transport:
    case NetError::Kind::TooLarge:
        return HttpError(HttpError::Kind::Transport, error.what());
    }
    SAYVELO_UNREACHABLE("unknown network failure");
}

// Runs one read of the transfer, telling its failure as an `HttpError`.
template <typename Read> auto translated(Read &&read)
{
    try {
        // Exceptions other than `NetError` pass through unchanged.
        return read();
    } catch (const NetError &error) {
        throw httpErrorOf(error);
    }
}

} // namespace

struct HttpResponseStream::Impl {
    std::unique_ptr<NetTransfer> transfer;
};

HttpResponseStream::HttpResponseStream(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

// Defaulted here because `Impl` is complete only in this file, and `unique_ptr` needs the complete
// type to delete it.
HttpResponseStream::~HttpResponseStream() = default;

int HttpResponseStream::status() const
{
    return static_cast<int>(m_impl->transfer->head().status);
}

std::optional<std::string> HttpResponseStream::header(std::string_view name) const
{
    return m_impl->transfer->head().header(name);
}

std::optional<std::string> HttpResponseStream::readLine()
{
    return translated([&] { return m_impl->transfer->readLine(); });
}

std::string HttpResponseStream::readUpTo(std::size_t limit)
{
    return translated([&] { return m_impl->transfer->readUpTo(limit); });
}

HttpSession::HttpSession(Clock &clock) : m_client(clock) {}

HttpSession::~HttpSession() = default;

std::unique_ptr<HttpResponseStream> HttpSession::open(const HttpRequest &request,
                                                      std::stop_token stop) const
{
    const NetRequest sent = NetRequest::from(request, NetRedirects::Return);
    auto impl = std::make_unique<HttpResponseStream::Impl>();
    // Filled before the stream is built, since `status` and `header` use `transfer` without a null
    // test.
    impl->transfer = translated([&] { return m_client.open(sent, std::move(stop)); });
    return std::make_unique<HttpResponseStream>(std::move(impl));
}

} // namespace sayvelo
