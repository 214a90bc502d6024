// Composer state.
#include "Agent/ChatComposerState.hpp"

#include <Core/UnicodeText.hpp>

namespace sayvelo {

// Works out the composer's flags afresh from the model's state and draft; a running reply blocks
// sending whatever the draft holds.
ChatComposerState ChatComposerState::of(const AgentViewModel &model)
{
    ChatComposerState state;
    state.streaming = model.state().is(AgentViewModel::State::Kind::Streaming);
    state.sendBlocked = state.streaming || unicode::isBlank(model.draft());
    return state;
}

} // namespace sayvelo
