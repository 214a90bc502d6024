// Deployment settings are read once at start; a broken file must never stop the application.
#include "Deployment/DeploymentSettings.hpp"

#include <Core/LeftFile.hpp>
#include <Core/Log.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <system_error>

// Finds the deployment file, keeps its texts in a map and answers lookups from that map and a copy
// of the process environment. `load` picks the path and calls `fromFile`, which passes readable
// text to `fromJson`. An absent or broken file still yields a settings object, and the environment
// is carried along on each of these paths. Lookups go through `string`, where the environment
// wins; `address` adds the usability check and the fallback.
extern char **environ;

namespace sayvelo {
namespace {

Logger &logger()
{
    static Logger log = Log::make("DeploymentSettings");
    return log;
}

DeploymentSettings::Environment processEnvironment()
{
    DeploymentSettings::Environment environment;
    // The array ends with a null pointer, and `environ` itself can be null, for example after
    // `clearenv()`.
    for (char **entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        // Splitting at the first "=" keeps later ones in the value: "A=b=c" gives "b=c" under "A".
        auto equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

std::optional<std::filesystem::path> deploymentFile()
{
    std::error_code error;
    // The link names the running program's file whatever the working directory is. If it cannot be
    // read, the search goes on with the installed path.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto besideExecutable = executable.parent_path() / "deployment.json";
        if (std::filesystem::is_regular_file(besideExecutable, error)) {
            return besideExecutable;
        }
    }
    std::filesystem::path installed = "/usr/share/sayvelo/deployment.json";
    if (std::filesystem::is_regular_file(installed, error)) {
        return installed;
    }
    return std::nullopt;
}

} // namespace

DeploymentSettings DeploymentSettings::fromJson(std::string_view json, Environment environment)
{
    DeploymentSettings settings;
    settings.m_environment = std::move(environment);
    // With exceptions off, bad syntax gives a discarded value, which is not an object, so the one
    // test below covers syntax errors and other JSON types alike.
    auto parsed = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object()) {
        logger()->error("deployment.unreadable reason=\"not a JSON object\"");
        return settings;
    }
    for (const auto &[key, value] : parsed.items()) {
        if (value.is_string()) {
            settings.m_entries.emplace(key, value.get<std::string>());
        }
    }
    return settings;
}

DeploymentSettings DeploymentSettings::fromFile(const std::filesystem::path &file,
                                                Environment environment)
{
    const auto read = readLeftFile(file, kMaxFileBytes, FileLinks::Follow);
    switch (read.kind) {
    case LeftFile::Kind::Absent:
        break;
    case LeftFile::Kind::Unusable:
        logger()->error("deployment.unreadable file={} reason=\"{}\"", file.string(), read.reason);
        break;
    case LeftFile::Kind::Read:
        logger()->info("deployment.loaded file={}", file.string());
        // The environment is moved only in this branch, which returns, so it is still intact for
        // the code after the switch.
        return fromJson(read.text, std::move(environment));
    }
    DeploymentSettings settings;
    settings.m_environment = std::move(environment);
    return settings;
}

DeploymentSettings DeploymentSettings::load()
{
    auto file = deploymentFile();
    if (!file) {
        DeploymentSettings settings;
        settings.m_environment = processEnvironment();
        return settings;
    }
    return fromFile(*file, processEnvironment());
}

std::optional<std::string> DeploymentSettings::string(std::string_view key) const
{
    // A variable set to an empty text still hides the file's entry, so `address` then gives the
    // fallback and not the file's value.
    if (auto fromEnvironment = environmentValue(key)) {
        return fromEnvironment;
    }
    if (auto entry = m_entries.find(key); entry != m_entries.end()) {
        return entry->second;
    }
    return std::nullopt;
}

std::optional<std::string> DeploymentSettings::environmentValue(std::string_view name) const
{
    if (auto variable = m_environment.find(name); variable != m_environment.end()) {
        return variable->second;
    }
    return std::nullopt;
}

std::string DeploymentSettings::address(std::string_view key, std::string_view fallback) const
{
    auto value = string(key);
    if (value && isUsable(*value)) {
        return *value;
    }
    return std::string(fallback);
}

bool DeploymentSettings::isUsable(std::string_view value)
{
    return !value.empty() && value.find("$(") == std::string_view::npos;
}

} // namespace sayvelo
