// Composer state.
#include "Agent/ChatComposerState.hpp"

#include "Support/UnicodeText.hpp"

namespace sayvelo {

ChatComposerState ChatComposerState::of(const AgentViewModel &model)
{
    ChatComposerState state;
    state.streaming = model.state().is(AgentViewModel::State::Kind::Streaming);
    state.sendBlocked = state.streaming || trimmedWhitespace(model.draft()).empty();
    return state;
}

} // namespace sayvelo
