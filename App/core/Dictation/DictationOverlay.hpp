// The dictation panel as the coordinator sees it: brought up, taken down, asked if it is up.
#pragma once

namespace sayvelo {

/// The floating dictation panel. `show` places it on the screen under the pointer and fades it
/// in unless it is already visible; `hide` fades it out and orders it out. Delays are the
/// coordinator's. Main thread only; owned by the composition root (the window layer's panel).
class DictationOverlay {
public:
    virtual ~DictationOverlay() = default;
    virtual bool isVisible() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
};

/// A panel without a window: it only remembers whether it is up and how often it was shown and
/// hidden. For running without a screen and for tests. Main thread only.
class NullDictationOverlay final : public DictationOverlay {
public:
    bool isVisible() const override { return m_visible; }
    void show() override
    {
        if (!m_visible) {
            m_visible = true;
            ++m_showCount;
        }
    }
    void hide() override
    {
        if (m_visible) {
            m_visible = false;
            ++m_hideCount;
        }
    }
    int showCount() const { return m_showCount; }
    int hideCount() const { return m_hideCount; }

private:
    bool m_visible = false;
    int m_showCount = 0;
    int m_hideCount = 0;
};

} // namespace sayvelo
