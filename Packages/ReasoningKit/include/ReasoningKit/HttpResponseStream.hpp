// A response whose status and headers have arrived and whose body is read as it comes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace sayvelo {

/// The response of `HttpSession::open`. Reading pulls the transfer forward on the calling
/// thread; destroying the object aborts the transfer and closes its connection. Confined to
/// one thread; owned by the caller of `open`.
class HttpResponseStream {
public:
    struct Impl;
    explicit HttpResponseStream(std::unique_ptr<Impl> impl);
    ~HttpResponseStream();
    HttpResponseStream(const HttpResponseStream &) = delete;
    HttpResponseStream &operator=(const HttpResponseStream &) = delete;

    int status() const;
    /// The value of the response header `name` (any letter case), or nothing.
    std::optional<std::string> header(std::string_view name) const;

    /// The next body line without its line feed (a carriage return before it stays), however
    /// the bytes were split across chunks; a last line without a line feed counts. Returns
    /// nothing at the end of the body. Throws `HttpError` on a failed or idle transfer, or
    /// when the stop token given to `open` is requested.
    std::optional<std::string> readLine();

    /// Reads the body until it ends or more than `limit` bytes have come; returns at most
    /// `limit + 1` bytes. Throws like `readLine`.
    std::string readUpTo(std::size_t limit);

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace sayvelo
