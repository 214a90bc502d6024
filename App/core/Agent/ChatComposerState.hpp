// What the chat composer shows for the view model's state and draft.
#pragma once

#include "Agent/AgentViewModel.hpp"

namespace sayvelo {

/// Derived on every change, never stored. Plain value; any thread.
struct ChatComposerState {
    /// A reply streams: the typing row and the Cancel button show, Return sends nothing and the
    /// field's text is dimmed.
    bool streaming = false;
    /// The draft is blank (white space and line breaks only) or a reply streams.
    bool sendBlocked = true;

    static ChatComposerState of(const AgentViewModel &model);
};

} // namespace sayvelo
