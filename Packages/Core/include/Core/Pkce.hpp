// Proof Key for Code Exchange (RFC 7636): the verifier and S256 challenge of a browser sign-in.
#pragma once

#include <string>
#include <string_view>

namespace sayvelo::Pkce {

/// A fresh verifier: 43 base64url characters from 32 secure random bytes. Throws
/// `std::runtime_error` when the secure random generator fails (a guessable verifier would
/// defeat the exchange).
std::string makeVerifier();

/// The S256 challenge of `verifier`: base64url of its SHA-256, without padding.
std::string challenge(std::string_view verifier);

} // namespace sayvelo::Pkce
