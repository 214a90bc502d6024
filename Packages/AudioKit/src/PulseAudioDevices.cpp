// Device queries answered from the PulseAudio server's source list.
#include "AudioKit/AudioDevices.hpp"

#include "PulseAudioDevices.hpp"

namespace sayvelo::AudioDevices {
namespace {

// Each query opens a connection of its own, reads the sources once and drops the connection on
// return, so nothing is cached between calls. A failed connection and a server that does not
// answer both come back as nullopt; the reason stored in `error` goes no further.
std::optional<PulseSourceList> readSources(const std::optional<std::string> &server)
{
    std::string error;
    auto connection = PulseAudioConnection::connect(server, error);
    if (!connection) {
        return std::nullopt;
    }
    return connection->sourceList();
}

} // namespace

DeviceInfo describe(const PulseSource &source)
{
    return DeviceInfo{source.index,
                      source.description,
                      source.name,
                      source.bus,
                      static_cast<int>(source.channels),
                      source.isRunning};
}

std::optional<DeviceInfo> defaultInputDevice(const std::optional<std::string> &server)
{
    const auto list = readSources(server);
    // Null stands for an unreadable server as well as for a default that is missing or a monitor.
    // `list` has to outlive `source`.
    const PulseSource *source = list ? list->defaultMicrophone() : nullptr;
    if (source == nullptr) {
        return std::nullopt;
    }
    return describe(*source);
}

std::vector<DeviceInfo> inputDevices(const std::optional<std::string> &server)
{
    std::vector<DeviceInfo> devices;
    if (const auto list = readSources(server)) {
        for (const auto &source : list->microphones()) {
            devices.push_back(describe(source));
        }
    }
    return devices;
}

} // namespace sayvelo::AudioDevices
