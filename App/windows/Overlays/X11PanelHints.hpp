// The window-manager hints a floating panel needs beyond what Qt's window flags say.
#pragma once

#include <cstdint>

namespace sayvelo {

/// Asks the window manager to show the not yet mapped X window `window` on every workspace
/// (`_NET_WM_STATE_STICKY`, `_NET_WM_DESKTOP` all); Qt keeps these when it maps the window.
/// Does nothing off X11. Main thread only.
void requestOnAllWorkspaces(std::uintptr_t window);

/// Whether a compositing manager runs on the default screen, so that translucent windows are
/// blended; false off X11. Main thread only.
bool compositingManagerRunning();

} // namespace sayvelo
