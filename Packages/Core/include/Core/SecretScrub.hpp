// Keeping credentials that a server echoes back out of error texts.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace sayvelo {

/// What a removed credential reads as.
inline constexpr std::string_view kRedactedSecret = "[redacted]";

/// `text` with every occurrence of each non-empty entry of `secrets` (the keys the request
/// carried), and the credential after every "Bearer" or "Token" scheme word (any case, a space,
/// then a token of at least 8 characters holding a digit or sign, or of at least 20), replaced by
/// `kRedactedSecret`. Applied to every error text built from a response before it is kept,
/// shown, stored or logged. Pure; any thread.
std::string withoutSecrets(std::string_view text, std::initializer_list<std::string_view> secrets);

} // namespace sayvelo
