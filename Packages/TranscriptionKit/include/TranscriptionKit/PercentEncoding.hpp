// Percent-encoding of values that go into a URL's query.
#pragma once

#include <string>
#include <string_view>

namespace sayvelo {

/// `value` percent-encoded for a query, keeping only the unreserved characters of RFC 3986.
/// Pure; any thread.
std::string percentEncodedQueryValue(std::string_view value);

} // namespace sayvelo
