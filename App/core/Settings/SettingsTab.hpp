// The tabs of the settings window, in sidebar order, with their titles and symbols.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace sayvelo {

/// One tab of the settings window's sidebar. Plain value; any thread.
enum class SettingsTab { Account, Plans, General, Hotkeys, Speech, LLMs, Privacy, System, About };

namespace SettingsTabs {

/// Every tab, in the order of the sidebar rows.
const std::array<SettingsTab, 9> &all();
/// The case name ("account", "llms" ...), which is also the tab's identity.
std::string_view rawValue(SettingsTab tab);
/// The tab whose raw value is exactly `raw`; nothing for any other text (case matters).
std::optional<SettingsTab> fromRaw(std::string_view raw);
/// The sidebar title ("Account", "LLMs" ...).
std::string_view title(SettingsTab tab);
/// The symbol name of the sidebar row's icon.
std::string_view symbol(SettingsTab tab);

} // namespace SettingsTabs

} // namespace sayvelo
