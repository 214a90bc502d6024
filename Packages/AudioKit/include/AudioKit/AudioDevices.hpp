// Which microphone is the default and which ones can record, as the sound server reports them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sayvelo {

/// Synchronous read-only queries of the sound server; they keep no state and never fail (what
/// cannot be read becomes a placeholder, an unreachable server means no devices). Any thread.
namespace AudioDevices {

/// One input device (a sound-server source that is not a monitor of an output).
struct DeviceInfo {
    /// The server's index of the source.
    std::uint32_t id = 0;
    /// The human-readable name, or "?".
    std::string name;
    /// The server's persistent name of the source, or "?".
    std::string uid;
    /// The bus the device sits on ("usb", "pci", "bluetooth"), or "?".
    std::string transport;
    /// Channels of the device's own format; 0 when unknown.
    int inputChannels = 0;
    /// Some application is recording from the device right now.
    bool inUse = false;

    friend bool operator==(const DeviceInfo &, const DeviceInfo &) = default;
};

/// The server's default source, unless there is none or it is a monitor. `server` is a
/// PulseAudio server address; none means the usual default ($PULSE_SERVER included).
std::optional<DeviceInfo> defaultInputDevice(const std::optional<std::string> &server = {});

/// Every source that is not a monitor, in the server's order.
std::vector<DeviceInfo> inputDevices(const std::optional<std::string> &server = {});

} // namespace AudioDevices
} // namespace sayvelo
