// Audio made for tests: spoken phrases from espeak-ng and runs of external tools.
#pragma once

#include <AudioKit/PCMBuffer.hpp>
#include <AudioKit/WAVEncoder.hpp>
#include <TestSupport/TempDir.hpp>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace sayvelo::test {

/// Quotes `text` for the shell.
inline std::string shellQuoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

/// Runs `command` through the shell; returns its standard output and stores its exit status.
inline std::string runCommand(const std::string &command, int &exitStatus)
{
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitStatus = -1;
        return output;
    }
    std::array<char, 4096> chunk{};
    std::size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) {
        output.append(chunk.data(), n);
    }
    const int status = ::pclose(pipe);
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

/// `text` spoken by espeak-ng, resampled by sox to 16 kHz mono 16-bit and decoded.
inline PCMBuffer spokenPhrase(const TempDir &dir, const std::string &text)
{
    const auto raw = dir.file("espeak.wav");
    const auto converted = dir.file("speech16k.wav");
    int status = 0;
    runCommand("espeak-ng -w " + shellQuoted(raw.string()) + " " + shellQuoted(text) + " && sox " +
                   shellQuoted(raw.string()) + " -r 16000 -c 1 -b 16 -e signed " +
                   shellQuoted(converted.string()),
               status);
    EXPECT_EQ(status, 0) << "espeak-ng or sox failed";
    auto decoded = WAVEncoder::decode(TempDir::read(converted));
    EXPECT_TRUE(decoded.has_value()) << "sox wrote a WAV layout the decoder does not read";
    return decoded.value_or(PCMBuffer());
}

} // namespace sayvelo::test
