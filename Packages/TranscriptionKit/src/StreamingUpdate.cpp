// Construction of live-session events.
#include "TranscriptionKit/StreamingUpdate.hpp"

#include <Core/Assert.hpp>

#include <utility>

namespace sayvelo {

// Builds the updates of a live session through one constructor, with a named function per kind
// that fills just what the kind needs: partial and final carry text, error carries a
// TranscriptionError, closed carries neither.
StreamingUpdate::StreamingUpdate(Kind kind, std::string text,
                                 std::optional<TranscriptionError> error)
    : m_kind(kind), m_text(std::move(text)), m_error(std::move(error))
{
}

StreamingUpdate StreamingUpdate::partial(std::string text)
{
    return StreamingUpdate(Kind::Partial, std::move(text), std::nullopt);
}

StreamingUpdate StreamingUpdate::final(std::string text)
{
    return StreamingUpdate(Kind::Final, std::move(text), std::nullopt);
}

StreamingUpdate StreamingUpdate::error(TranscriptionError error)
{
    return StreamingUpdate(Kind::Error, {}, std::move(error));
}

StreamingUpdate StreamingUpdate::closed()
{
    return StreamingUpdate(Kind::Closed, {}, std::nullopt);
}

const TranscriptionError &StreamingUpdate::error() const
{
    // Check the kind before calling: the other kinds leave the optional empty, and dereferencing
    // it then would be undefined.
    SAYVELO_ASSERT(m_error.has_value() && "only an error update carries an error");
    return *m_error;
}

} // namespace sayvelo
