// The hotkey picker's texts and the hand-over of a captured key.
#include "Settings/HotkeyPickerModel.hpp"

#include <HotkeyKit/KeyCodeTable.hpp>

#include <utility>

namespace sayvelo {

namespace {

// Turns captured keys into a selection string, and that string into labels. `toggleCapture()`
// starts `m_capture` with a finalize callback, which puts a delivered key into `m_selection`,
// announces the change and then calls `m_onSelect`. For display, `pills()` parses a selection
// string, while `listeningDetail()` reads the capture's live state. Both name modifiers through
// `comboNames()`, whose output follows the row order of the table below.
struct ModifierName {
    std::uint32_t member;
    const char *name;
};

// The order the hotkey's settings string and labels use.
constexpr ModifierName kModifierNames[] = {
    {HotkeySpec::ModifierSet::control, "Ctrl"},
    {HotkeySpec::ModifierSet::option, "Alt"},
    {HotkeySpec::ModifierSet::shift, "Shift"},
    {HotkeySpec::ModifierSet::command, "Super"},
};

} // namespace

HotkeyPickerModel::HotkeyPickerModel(KeyEventMonitors &monitors) : m_capture(monitors)
{
    // The callback holds `this`, so the model must stay at one address for as long as the capture
    // can call it.
    m_capture.setOnChanged([this] { notifyChanged(); });
}

HotkeyPickerModel::~HotkeyPickerModel()
{
    // Whoever would hear of a key staged now is being torn down too: the capture goes quietly.
    m_onSelect = nullptr;
    m_onChanged = nullptr;
    // `m_capture` is declared first and so destroyed last; a callback fired then would reach
    // members that are already gone.
    m_capture.setOnFinalize(nullptr);
    m_capture.setOnChanged(nullptr);
}

void HotkeyPickerModel::setSelection(std::string selection)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // An equal value is dropped silently, so an owner writing back what is already shown triggers
    // no update.
    if (selection != m_selection) {
        m_selection = std::move(selection);
        notifyChanged();
    }
}

void HotkeyPickerModel::setErrorMessage(std::optional<std::string> message)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (message != m_errorMessage) {
        m_errorMessage = std::move(message);
        notifyChanged();
    }
}

void HotkeyPickerModel::setOnSelect(std::function<void(const std::string &)> onSelect)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onSelect = std::move(onSelect);
}

void HotkeyPickerModel::setOnChanged(std::function<void()> onChanged)
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    m_onChanged = std::move(onChanged);
}

void HotkeyPickerModel::toggleCapture()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_capture.isListening()) {
        // The finalize callback from the start of listening is still set, so a staged key is
        // delivered through it.
        m_capture.stop();
        return;
    }
    // Set before `start()`, so the callback is in place by the time the capture can finish.
    m_capture.setOnFinalize([this](std::optional<HotkeySpec> spec) {
        // No spec means the capture ended without a key: the selection stays and the owner hears
        // nothing.
        if (!spec) {
            return;
        }
        // A local copy, so `m_onSelect` gets the captured key even if the change callback replaces
        // `m_selection`.
        const std::string raw = spec->settingsString();
        m_selection = raw;
        notifyChanged();
        if (m_onSelect) {
            m_onSelect(raw);
        }
    });
    m_capture.start();
}

void HotkeyPickerModel::hide()
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    if (m_capture.isListening()) {
        m_capture.stop();
    }
}

std::optional<std::string> HotkeyPickerModel::livePreviewLabel() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // A held right-side key wins over the modifier set, because the names in the table carry no
    // side.
    if (const auto held = m_capture.heldRightSide()) {
        return std::string(displayLabel(*held));
    }
    const auto names = comboNames(m_capture.heldModifiers());
    if (names.empty()) {
        return std::nullopt;
    }
    // With Shift and Control held this gives "Ctrl Shift", whichever was pressed first.
    std::string joined;
    for (const auto &name : names) {
        joined += (joined.empty() ? "" : " ") + name;
    }
    return joined;
}

HotkeyPickerModel::ListeningDetail HotkeyPickerModel::listeningDetail() const
{
    SAYVELO_ASSERT_ON_THREAD(m_threadChecker);
    // Keys held now hide an earlier refusal, which returns once they are released if the capture
    // still keeps it.
    if (auto preview = livePreviewLabel()) {
        return {ListeningDetail::Kind::Preview, std::move(*preview)};
    }
    if (const auto &rejected = m_capture.lastRejectedDescription()) {
        return {ListeningDetail::Kind::Rejected, *rejected};
    }
    return {ListeningDetail::Kind::Instruction, instruction()};
}

std::vector<std::string> HotkeyPickerModel::pills(const std::string &selection)
{
    const auto spec = HotkeySpec::fromSettingsString(selection);
    if (!spec) {
        return {selection};
    }
    if (spec->isModifierOnly()) {
        return {std::string(displayLabel(spec->modifierKey()))};
    }
    // Modifiers come first and the key last: Super, Shift and D give "Shift", "Super" and then the
    // label of D.
    auto result = comboNames(spec->modifiers());
    result.push_back(KeyCodeTable::displayLabel(spec->keyCode()));
    return result;
}

std::vector<std::string> HotkeyPickerModel::comboNames(HotkeySpec::ModifierSet modifiers)
{
    std::vector<std::string> names;
    for (const ModifierName &entry : kModifierNames) {
        if (modifiers.contains(entry.member)) {
            names.emplace_back(entry.name);
        }
    }
    return names;
}

const std::string &HotkeyPickerModel::instruction()
{
    static const std::string text =
        "Press any key (e.g. F4), hold a right-side modifier (Alt, Super, Ctrl, Shift or Fn), "
        "or combine keys (e.g. Super Shift D).";
    return text;
}

void HotkeyPickerModel::notifyChanged()
{
    // Calling an empty `std::function` would throw, and the callback is optional.
    if (m_onChanged) {
        m_onChanged();
    }
}

} // namespace sayvelo
