// The capture's two states and its handling of modifier changes and key-downs.
#include "Hotkeys/HotkeyCapture.hpp"

#include <HotkeyKit/KeyCodeTable.hpp>

#include <utility>

namespace sayvelo {
namespace {

using Event = CapturedKeyEvent;

// Records one hotkey from modifier changes and key-downs between `start()` and `stop()`. A lone
// right-side modifier or Fn is only staged: a later press can replace it, and it is delivered when
// `stop()` is called. A key from the table is staged and calls `stop()` itself. The values shown
// outside sit in `m_observed`; `start()`, `stop()` and `handleFlags()` copy it before changing it,
// and `notifyIfChanged()` compares the two.
constexpr const char *kLeftAloneSuffix =
    " alone isn't supported — press a letter with it, or use a right-side modifier";

// Reads four bits that do not tell left from right; Caps Lock and Fn are left out. For example,
// 0x120000 gives command and shift.
HotkeySpec::ModifierSet modifiersOf(std::uint64_t flags)
{
    HotkeySpec::ModifierSet set;
    if (flags & Event::kCommandFlag) {
        set.insert(HotkeySpec::ModifierSet::command);
    }
    if (flags & Event::kOptionFlag) {
        set.insert(HotkeySpec::ModifierSet::option);
    }
    if (flags & Event::kControlFlag) {
        set.insert(HotkeySpec::ModifierSet::control);
    }
    if (flags & Event::kShiftFlag) {
        set.insert(HotkeySpec::ModifierSet::shift);
    }
    return set;
}

/// The right-side modifier a flags change of `keyCode` stages when its own bit is set.
std::optional<HotkeySpec::ModifierKey> rightSideKey(std::uint16_t keyCode, std::uint64_t flags)
{
    using Key = HotkeySpec::ModifierKey;
    // The key code supplies the side, which the flag word lacks. Code 61 with 0x80000 set gives
    // `RightOption`; the same code with that bit clear gives nothing.
    switch (keyCode) {
    case Event::kRightCommand:
        return (flags & Event::kCommandFlag) ? std::optional(Key::RightCommand) : std::nullopt;
    case Event::kRightShift:
        return (flags & Event::kShiftFlag) ? std::optional(Key::RightShift) : std::nullopt;
    case Event::kRightOption:
        return (flags & Event::kOptionFlag) ? std::optional(Key::RightOption) : std::nullopt;
    case Event::kRightControl:
        return (flags & Event::kControlFlag) ? std::optional(Key::RightControl) : std::nullopt;
    default:
        return std::nullopt;
    }
}

std::string describe(const std::optional<HotkeySpec> &spec)
{
    return spec ? spec->settingsString() : std::string("nothing staged");
}

} // namespace

HotkeyCapture::HotkeyCapture(KeyEventMonitors &monitors)
    : m_log(Log::make("HotkeyCapture")), m_monitors(monitors)
{
}

HotkeyCapture::~HotkeyCapture()
{
    if (m_flagsMonitor) {
        m_monitors.removeMonitor(*m_flagsMonitor);
    }
    if (m_keyMonitor) {
        m_monitors.removeMonitor(*m_keyMonitor);
    }
}

bool HotkeyCapture::isListening() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observed.isListening;
}

HotkeySpec::ModifierSet HotkeyCapture::heldModifiers() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observed.heldModifiers;
}

std::optional<HotkeySpec::ModifierKey> HotkeyCapture::heldRightSide() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observed.heldRightSide;
}

const std::optional<std::string> &HotkeyCapture::lastRejectedDescription() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    return m_observed.lastRejectedDescription;
}

void HotkeyCapture::setOnFinalize(std::function<void(std::optional<HotkeySpec>)> onFinalize)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onFinalize = std::move(onFinalize);
}

void HotkeyCapture::setOnChanged(std::function<void()> onChanged)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onChanged = std::move(onChanged);
}

void HotkeyCapture::notifyIfChanged(const Observed &before)
{
    // Compares all four values at once, so an event that leaves them as they were makes no call.
    if (!(before == m_observed) && m_onChanged) {
        m_onChanged();
    }
}

void HotkeyCapture::start()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_observed.isListening) {
        return;
    }
    const Observed before = m_observed;
    // Starts with no held keys and drops the refusal message of the previous capture.
    m_observed = Observed{true, {}, std::nullopt, std::nullopt};
    m_stagedSpec.reset();
    m_log->info("capture start — listening for flag + keyDown events");
    // Modifier changes are never consumed: the windows keep seeing them.
    m_flagsMonitor = m_monitors.addFlagsChangedMonitor(
        [this, alive = m_tokens.token()](const CapturedKeyEvent &event) {
            // The token is tested before `this` is used, so an event that arrives after the
            // capture has gone does nothing.
            if (alive.isAlive()) {
                handleFlags(event);
            }
        });
    m_keyMonitor = m_monitors.addKeyDownMonitor(
        [this, alive = m_tokens.token()](const CapturedKeyEvent &event) {
            // True only for the key that ends the capture; keys outside the table give false.
            return alive.isAlive() && handleKeyDown(event);
        });
    notifyIfChanged(before);
}

void HotkeyCapture::stop()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (!m_observed.isListening) {
        return;
    }
    const Observed before = m_observed;
    // Cleared before the finalize callback runs, so a `stop()` called from inside it returns at
    // the check above instead of delivering twice.
    m_observed.isListening = false;
    if (m_flagsMonitor) {
        m_monitors.removeMonitor(*m_flagsMonitor);
        m_flagsMonitor.reset();
    }
    // When a combo ends the capture, this runs inside the key monitor's own callback, so
    // `removeMonitor` has to allow removal during delivery.
    if (m_keyMonitor) {
        m_monitors.removeMonitor(*m_keyMonitor);
        m_keyMonitor.reset();
    }
    m_log->info("capture stop — finalizing with {}", describe(m_stagedSpec));
    if (m_onFinalize) {
        // A copy: the callback may replace itself.
        auto onFinalize = m_onFinalize;
        // Must come before the reset below, which empties the staged spec. Observers hear of the
        // stop only after this returns.
        onFinalize(m_stagedSpec);
    }
    m_observed.heldModifiers = ModifierSet();
    m_observed.heldRightSide.reset();
    m_stagedSpec.reset();
    notifyIfChanged(before);
}

void HotkeyCapture::handleFlags(const CapturedKeyEvent &event)
{
    const Observed before = m_observed;
    const std::uint16_t keyCode = event.keyCode;
    const std::uint64_t flags = event.modifierFlags;
    // Key events are typing: never above debug level.
    m_log->debug("flag event keyCode={} flags={}", keyCode, flags);
    m_observed.heldModifiers = modifiersOf(flags);

    std::optional<ModifierKey> staged;
    // Fn is known by its bit, whatever the key code, and wins over a right-side modifier: code 61
    // with flags 0x880000 stages Fn.
    if (flags & CapturedKeyEvent::kFunctionFlag) {
        staged = ModifierKey::Fn;
    } else {
        staged = rightSideKey(keyCode, flags);
    }
    if (staged) {
        m_observed.heldRightSide = staged;
        // The latest press wins: Right Shift pressed after Right Option replaces it.
        m_stagedSpec = HotkeySpec::modifierOnly(*staged);
        m_observed.lastRejectedDescription.reset();
        notifyIfChanged(before);
        return;
    }

    // The staged spec is kept here on purpose of the flow: letting go of Right Option before
    // `stop()` still delivers Right Option.
    m_observed.heldRightSide.reset();
    // With no flag left, the event is a plain release and earns no message.
    if (flags != 0) {
        // Once something is staged a stray modifier is not worth a message.
        if (auto refusal = unsupportedKeyName(keyCode, flags); refusal && !m_stagedSpec) {
            m_log->debug("capture: unsupported modifier alone — {}", *refusal);
            m_observed.lastRejectedDescription = std::move(refusal);
        }
    }
    notifyIfChanged(before);
}

bool HotkeyCapture::handleKeyDown(const CapturedKeyEvent &event)
{
    const std::uint16_t keyCode = event.keyCode;
    // A key without a token leaves the staged spec alone, and the capture goes on.
    if (!KeyCodeTable::token(keyCode)) {
        m_log->debug("keyDown ignored — keyCode {} not in KeyCodeTable", keyCode);
        return false;
    }
    const ModifierSet modifiers = modifiersOf(event.modifierFlags);
    // Replaces a modifier staged on the way to the combo. Right Option held while a table key is
    // pressed becomes that key with plain option, without the side.
    m_stagedSpec = HotkeySpec::combo(keyCode, modifiers);
    m_observed.heldModifiers = modifiers;
    m_observed.heldRightSide.reset();
    m_observed.lastRejectedDescription.reset();
    m_log->debug("capture: combo staged {}", m_stagedSpec->settingsString());
    // `stop()` tells the observers; the staged combo ends the capture at once.
    stop();
    return true;
}

std::optional<std::string> HotkeyCapture::unsupportedKeyName(std::uint16_t keyCode,
                                                             std::uint64_t flags)
{
    // The code is looked at before the flags, so these keys get their own text even when `flags`
    // is 0.
    switch (keyCode) {
    case CapturedKeyEvent::kLeftCommand:
        return std::string("Left Super") + kLeftAloneSuffix;
    case CapturedKeyEvent::kLeftShift:
        return std::string("Left Shift") + kLeftAloneSuffix;
    case CapturedKeyEvent::kCapsLock:
        return std::string("Caps Lock isn't usable as a hotkey");
    case CapturedKeyEvent::kLeftOption:
        return std::string("Left Alt") + kLeftAloneSuffix;
    case CapturedKeyEvent::kLeftControl:
        return std::string("Left Ctrl") + kLeftAloneSuffix;
    default:
        break;
    }
    if (flags == 0) {
        return std::nullopt;
    }
    // General advice for any other code with a flag set, such as code 60 with only the control bit
    // 0x40000.
    return std::string("Hold a modifier then press a letter (e.g. Super+Shift+D), or hold a "
                       "right-side modifier on its own");
}

} // namespace sayvelo
