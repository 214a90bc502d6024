// Parsing the crash-report address strictly, so a wrong one turns reporting off instead of
// sending reports somewhere unintended.
#include "Telemetry/CrashReportDSN.hpp"

#include <algorithm>
#include <cctype>

namespace sayvelo {
namespace {

bool isPrintable(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

bool isDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

} // namespace

std::optional<CrashReportDSN> CrashReportDSN::parse(std::string_view text)
{
    if (!isPrintable(text)) {
        return std::nullopt;
    }
    const auto schemeEnd = text.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    CrashReportDSN dsn;
    dsn.scheme = std::string(text.substr(0, schemeEnd));
    std::transform(dsn.scheme.begin(), dsn.scheme.end(), dsn.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (dsn.scheme != "http" && dsn.scheme != "https") {
        return std::nullopt;
    }
    auto rest = text.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto at = rest.find('@');
    const auto firstSlash = rest.find('/');
    if (at == std::string_view::npos || firstSlash == std::string_view::npos || at > firstSlash) {
        return std::nullopt;
    }
    const auto userInfo = rest.substr(0, at);
    dsn.publicKey = std::string(userInfo.substr(0, userInfo.find(':')));
    dsn.host = std::string(rest.substr(at + 1, firstSlash - at - 1));
    auto path = rest.substr(firstSlash);
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto lastSlash = path.rfind('/');
    dsn.projectID = std::string(path.substr(lastSlash + 1));
    dsn.pathPrefix = std::string(path.substr(0, lastSlash));
    if (dsn.publicKey.empty() || dsn.host.empty() || dsn.host.front() == ':' ||
        !isDigits(dsn.projectID)) {
        return std::nullopt;
    }
    return dsn;
}

std::string CrashReportDSN::envelopeURL() const
{
    return scheme + "://" + host + pathPrefix + "/api/" + projectID + "/envelope/";
}

std::string CrashReportDSN::authHeader(std::string_view clientName) const
{
    return "Sentry sentry_version=7, sentry_client=" + std::string(clientName) +
           ", sentry_key=" + publicKey;
}

std::string CrashReportDSN::publicText() const
{
    return scheme + "://" + publicKey + "@" + host + pathPrefix + "/" + projectID;
}

} // namespace sayvelo
