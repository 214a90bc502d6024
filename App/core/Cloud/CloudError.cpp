// The product cloud's error texts.
#include "Cloud/CloudError.hpp"

#include <Core/Assert.hpp>
#include <Core/UnicodeText.hpp>
#include <Core/Utf8.hpp>

namespace sayvelo {
namespace {

// Builds the product cloud's error values and words their messages. The factories fix the kind and
// status, and the constructor stores the finished message so that what() only has to return a
// pointer.
constexpr std::size_t kBodyCharacters = 200;

} // namespace

// userMessage() reads the other three members, so m_what has to stay declared after them.
CloudError::CloudError(Kind kind, std::int64_t status, std::string text)
    : m_kind(kind), m_status(status), m_text(std::move(text)), m_what(userMessage())
{
}

CloudError CloudError::http(std::int64_t status, std::string body)
{
    if (!isValidUtf8(body)) {
        body.clear();
    }
    return CloudError(Kind::Http, status, std::move(body));
}

CloudError CloudError::decoding(std::string reason)
{
    return CloudError(Kind::Decoding, 0, std::move(reason));
}

CloudError CloudError::transport(std::string description)
{
    return CloudError(Kind::Transport, 0, std::move(description));
}

std::string CloudError::userMessage() const
{
    switch (m_kind) {
    case Kind::Http:
        // Only the message is cut: of a 300-character body it shows 200, while text() still
        // returns the whole.
        return "Cloud proxy returned " + std::to_string(m_status) + ": " +
               unicode::graphemePrefix(m_text, kBodyCharacters);
    case Kind::Decoding:
        return "Couldn't parse cloud response: " + m_text;
    case Kind::Transport:
        return m_text;
    }
    SAYVELO_UNREACHABLE("unknown CloudError kind");
}

} // namespace sayvelo
