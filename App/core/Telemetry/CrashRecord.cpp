// Reading crash records and naming their frames with the modules this process has loaded.
#include "Telemetry/CrashRecord.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

namespace sayvelo {
namespace {

std::optional<std::uint64_t> parseNumber(std::string_view text, int base)
{
    if (base == 16 && text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}


// "start-end perms offset dev inode   path"
std::optional<CrashRecord::Mapping> parseMapping(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::string range, perms, offset, device, inode;
    if (!(in >> range >> perms >> offset >> device >> inode)) {
        return std::nullopt;
    }
    std::string path;
    std::getline(in, path);
    path.erase(0, path.find_first_not_of(' '));
    const auto dash = range.find('-');
    if (dash == std::string::npos || perms.size() < 3) {
        return std::nullopt;
    }
    auto start = parseNumber(std::string_view(range).substr(0, dash), 16);
    auto end = parseNumber(std::string_view(range).substr(dash + 1), 16);
    auto fileOffset = parseNumber(offset, 16);
    if (!start || !end || !fileOffset) {
        return std::nullopt;
    }
    return CrashRecord::Mapping{*start, *end, *fileOffset, perms[2] == 'x', path};
}

std::string hex(const unsigned char *bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += fmt::format("{:02x}", bytes[i]);
    }
    return text;
}

std::string executablePath()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

// The GNU build identifiers of the modules loaded in this process, by path.
std::map<std::string, std::string> loadedBuildIDs()
{
    struct Collect {
        std::map<std::string, std::string> ids;
        std::string executable;
    } collect{{}, executablePath()};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) {
            auto &out = *static_cast<Collect *>(data);
            std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (path.empty()) {
                path = out.executable;
            }
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const auto &header = info->dlpi_phdr[i];
                if (header.p_type != PT_NOTE) {
                    continue;
                }
                const auto *note =
                    reinterpret_cast<const unsigned char *>(info->dlpi_addr + header.p_vaddr);
                std::size_t left = header.p_memsz;
                while (left >= sizeof(ElfW(Nhdr))) {
                    const auto *nhdr = reinterpret_cast<const ElfW(Nhdr) *>(note);
                    const std::size_t nameSize = (nhdr->n_namesz + 3) & ~std::size_t{3};
                    const std::size_t descSize = (nhdr->n_descsz + 3) & ~std::size_t{3};
                    const std::size_t total = sizeof(ElfW(Nhdr)) + nameSize + descSize;
                    if (total > left) {
                        break;
                    }
                    const auto *name = note + sizeof(ElfW(Nhdr));
                    if (nhdr->n_type == NT_GNU_BUILD_ID && nhdr->n_namesz == 4 &&
                        std::memcmp(name, "GNU", 4) == 0) {
                        out.ids[path] = hex(name + nameSize, nhdr->n_descsz);
                    }
                    note += total;
                    left -= total;
                }
            }
            return 0;
        },
        &collect);
    // The memory map names files by their real path ("/usr/lib/..." where the loader says
    // "/lib/..."), so both sides are compared that way.
    std::map<std::string, std::string> canonical;
    for (auto &[path, id] : collect.ids) {
        std::error_code error;
        auto real = std::filesystem::canonical(path, error);
        canonical[error ? path : real.string()] = id;
    }
    return canonical;
}

// The lowest address each file is mapped at: the base its offsets are measured from.
std::map<std::string, std::pair<std::uint64_t, std::uint64_t>>
moduleRanges(const std::vector<CrashRecord::Mapping> &mappings)
{
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> ranges;
    for (const auto &mapping : mappings) {
        if (mapping.path.empty() || mapping.path.front() != '/') {
            continue;
        }
        auto [entry, added] = ranges.try_emplace(mapping.path, mapping.start, mapping.end);
        if (!added) {
            entry->second.first = std::min(entry->second.first, mapping.start);
            entry->second.second = std::max(entry->second.second, mapping.end);
        }
    }
    return ranges;
}

std::vector<CrashRecord::Mapping> currentMappings()
{
    std::vector<CrashRecord::Mapping> mappings;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        if (auto mapping = parseMapping(line)) {
            mappings.push_back(std::move(*mapping));
        }
    }
    return mappings;
}

std::string functionAt(std::uint64_t address)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(address), &info) == 0 || info.dli_sname == nullptr) {
        return {};
    }
    int status = 0;
    char *demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : info.dli_sname;
    std::free(demangled);
    return name;
}

std::pair<std::string, std::string> describeSignal(int signal, int code, std::uint64_t address)
{
    const std::string at = fmt::format(" at 0x{:x}", address);
    switch (signal) {
    case SIGSEGV:
        return {"SIGSEGV", "Segmentation fault" + at};
    case SIGBUS:
        return {"SIGBUS", "Bus error" + at};
    case SIGILL:
        return {"SIGILL", "Illegal instruction" + at};
    case SIGFPE:
        return {"SIGFPE", "Floating-point exception" + at};
    case SIGABRT:
        return {"SIGABRT", "Abort"};
    default:
        return {fmt::format("signal {}", signal), fmt::format("Signal {} (code {})", signal, code)};
    }
}

} // namespace

std::optional<Instant> instantFromEpochSeconds(std::optional<std::uint64_t> seconds)
{
    // The clock counts finer than seconds, so its range in seconds is far below the integer's.
    constexpr auto kLatest =
        std::chrono::duration_cast<std::chrono::seconds>(Instant::duration::max()).count();
    if (!seconds || *seconds > std::uint64_t(kLatest)) {
        return std::nullopt;
    }
    return Instant{std::chrono::seconds{static_cast<std::int64_t>(*seconds)}};
}

std::string CrashRecord::headerFor(const std::string &release, const std::string &environment,
                                   const std::string &sessionID, Instant sessionStarted)
{
    auto oneLine = [](std::string text) {
        std::replace(text.begin(), text.end(), '\n', ' ');
        return text;
    };
    std::string header = "release " + oneLine(release) + "\nenvironment " + oneLine(environment) +
                         "\nsession " + oneLine(sessionID) + "\nstarted " +
                         std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                            sessionStarted.time_since_epoch())
                                            .count()) +
                         "\n";
    for (const auto &[path, id] : loadedBuildIDs()) {
        header += "module " + id + " " + oneLine(path) + "\n";
    }
    return header;
}

std::optional<CrashRecord> CrashRecord::parse(std::string_view text)
{
    if (!text.starts_with("SAYVELO-CRASH 1\n")) {
        return std::nullopt;
    }
    CrashRecord record;
    bool inMaps = false;
    bool complete = false;
    bool sawSignal = false;
    std::istringstream in{std::string(text)};
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (line == "end") {
            complete = true;
            break;
        }
        if (inMaps) {
            if (auto mapping = parseMapping(line)) {
                record.mappings.push_back(std::move(*mapping));
            }
            continue;
        }
        if (line == "maps") {
            inMaps = true;
            continue;
        }
        const auto space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "release") {
            record.release = value;
        } else if (key == "environment") {
            record.environment = value;
        } else if (key == "session") {
            record.sessionID = value;
        } else if (key == "started") {
            const auto started = instantFromEpochSeconds(parseNumber(value, 10));
            if (!started) {
                return std::nullopt;
            }
            record.sessionStarted = *started;
        } else if (key == "module") {
            const auto split = value.find(' ');
            if (split != std::string::npos) {
                record.moduleBuildIDs.emplace_back(value.substr(split + 1), value.substr(0, split));
            }
        } else if (key == "time") {
            const auto time = instantFromEpochSeconds(parseNumber(value, 10));
            if (!time) {
                return std::nullopt;
            }
            record.time = *time;
        } else if (key == "signal") {
            auto number = parseNumber(value, 10);
            if (!number || *number > std::uint64_t(std::numeric_limits<int>::max())) {
                return std::nullopt;
            }
            sawSignal = true;
            record.signal = static_cast<int>(*number);
        } else if (key == "code") {
            record.code =
                static_cast<int>(static_cast<std::int32_t>(parseNumber(value, 10).value_or(0)));
        } else if (key == "address") {
            record.faultAddress = parseNumber(value, 16).value_or(0);
        } else if (key == "pc") {
            record.programCounter = parseNumber(value, 16).value_or(0);
        } else if (key == "terminate") {
            record.terminateType = value;
        } else if (key == "message") {
            record.terminateMessage = value;
        } else if (key == "frame") {
            if (auto address = parseNumber(value, 16)) {
                record.frames.push_back(*address);
            }
        }
    }
    if (!complete || !sawSignal) {
        return std::nullopt;
    }
    return record;
}

CrashEvent CrashRecord::symbolicate() const
{
    CrashEvent event;
    event.eventID = newEventID();
    event.timestamp = time;
    event.level = "fatal";
    event.release = release;
    event.environment = environment;

    EventException exception;
    if (terminateType) {
        exception.type = *terminateType;
        exception.value = terminateMessage.empty() ? "terminate called" : terminateMessage;
        exception.mechanism = "terminate";
    } else {
        std::tie(exception.type, exception.value) = describeSignal(signal, code, faultAddress);
        exception.mechanism = "signalhandler";
        exception.signalNumber = signal;
    }

    // The first frames are the handler's own; the trace starts where the fault happened.
    std::vector<std::uint64_t> addresses = frames;
    if (programCounter != 0) {
        auto faulting = std::find(addresses.begin(), addresses.end(), programCounter);
        if (faulting != addresses.end()) {
            addresses.erase(addresses.begin(), faulting);
        } else {
            addresses.insert(addresses.begin(), programCounter);
        }
    }

    const auto previousRanges = moduleRanges(mappings);
    const auto presentRanges = moduleRanges(currentMappings());
    const auto presentIDs = loadedBuildIDs();
    std::map<std::string, std::string> recordedIDs(moduleBuildIDs.begin(), moduleBuildIDs.end());
    std::map<std::string, EventImage> images;

    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::uint64_t address = addresses[i];
        EventFrame frame{address, {}, {}};
        for (const auto &mapping : mappings) {
            if (address < mapping.start || address >= mapping.end || mapping.path.empty() ||
                mapping.path.front() != '/') {
                continue;
            }
            frame.module = mapping.path;
            const auto &[base, end] = previousRanges.at(mapping.path);
            auto recorded = recordedIDs.find(mapping.path);
            images.try_emplace(mapping.path,
                               EventImage{mapping.path, base, end - base,
                                          recorded == recordedIDs.end() ? "" : recorded->second});
            // Name it only from the very same file: same path, same build identifier.
            auto present = presentIDs.find(mapping.path);
            auto presentRange = presentRanges.find(mapping.path);
            if (recorded != recordedIDs.end() && present != presentIDs.end() &&
                present->second == recorded->second && presentRange != presentRanges.end()) {
                // A return address points after its call; look up the call itself.
                const std::uint64_t lookup = (i == 0 ? address : address - 1) - base;
                frame.function = functionAt(presentRange->second.first + lookup);
            }
            break;
        }
        exception.frames.push_back(std::move(frame));
    }
    std::reverse(exception.frames.begin(), exception.frames.end());
    event.exception = std::move(exception);
    for (auto &[path, image] : images) {
        event.images.push_back(std::move(image));
    }
    return event;
}

} // namespace sayvelo
