// The echo-cancellation program's request and reply layout, and the calls that carry them.
#include "MeetingKit/AECHelper.hpp"

#include <ProcessHostKit/ExecutableFile.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>

namespace sayvelo {
namespace {

std::int16_t toSample(float value)
{
    // Not-a-number and infinities carry no sound; as integers they would be undefined.
    if (!std::isfinite(value)) {
        return 0;
    }
    const float scaled = value * 32768.0F;
    const float truncated = std::trunc(scaled);
    return static_cast<std::int16_t>(std::clamp(truncated, -32768.0F, 32767.0F));
}

void appendBlock(std::string &payload, const std::vector<float> &samples)
{
    SAYVELO_ASSERT(samples.size() <= 0x7FFFFFFFu && "a block's byte count must fit 32 bits");
    const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
    for (int shift = 24; shift >= 0; shift -= 8) {
        payload.push_back(static_cast<char>((bytes >> shift) & 0xFF));
    }
    for (const float value : samples) {
        const auto sample = static_cast<std::uint16_t>(toSample(value));
        payload.push_back(static_cast<char>(sample & 0xFF));
        payload.push_back(static_cast<char>(sample >> 8));
    }
}

} // namespace

AECHelper::AECHelper(std::filesystem::path binaryURL, Clock &clock,
                     std::chrono::milliseconds replyTimeout)
    : m_binaryURL(binaryURL), m_clock(clock), m_replyTimeout(replyTimeout),
      m_process(std::move(binaryURL), {}, std::nullopt)
{
}

bool AECHelper::isAvailable() const
{
    return isExecutableFile(m_binaryURL);
}

void AECHelper::start()
{
    try {
        m_process.start();
    } catch (const StreamingProcess::StartError &error) {
        switch (error.kind()) {
        case StreamingProcess::StartError::Kind::BinaryMissing:
            throw Error::binaryMissing(error.text());
        case StreamingProcess::StartError::Kind::LaunchFailed:
            throw Error::subprocessFailed(error.text());
        }
        SAYVELO_UNREACHABLE("unknown start error");
    }
}

PCMBuffer AECHelper::process(const PCMBuffer &mic, const PCMBuffer &speaker)
{
    const std::string request = encode(mic, speaker);
    std::lock_guard lock(m_callMutex);
    // A child that never answers would hold the call forever; past the time-out the watchdog
    // shuts it down, which ends the blocked read, and the next call starts a fresh child.
    std::atomic<bool> timedOut = false;
    std::jthread watchdog;
    try {
        // Without it a call could hang for good, so a refused one fails the call (below).
        watchdog = std::jthread([this, &timedOut](std::stop_token stop) {
            if (m_clock.sleepFor(m_replyTimeout, stop)) {
                timedOut = true;
                m_process.shutdown();
            }
        });
        return decode(m_process.exchange(request));
    } catch (const StreamingProcess::StartError &error) {
        watchdog.request_stop();
        watchdog.join();
        throw Error::subprocessFailed(timedOut ? std::string(kTimedOut)
                                               : std::string(error.what()));
    } catch (const std::system_error &error) {
        throw Error::subprocessFailed(error.what());
    }
}

void AECHelper::shutdown()
{
    m_process.shutdown();
}

std::string AECHelper::encode(const PCMBuffer &mic, const PCMBuffer &speaker)
{
    std::string payload;
    payload.reserve(8 + 2 * (mic.samples.size() + speaker.samples.size()));
    appendBlock(payload, mic.samples);
    appendBlock(payload, speaker.samples);
    return payload;
}

PCMBuffer AECHelper::decode(std::string_view reply)
{
    std::vector<float> samples(reply.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto low = static_cast<unsigned char>(reply[2 * i]);
        const auto high = static_cast<unsigned char>(reply[2 * i + 1]);
        const auto sample =
            static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
        samples[i] = static_cast<float>(sample) / 32768.0F;
    }
    return PCMBuffer(std::move(samples));
}

} // namespace sayvelo
