// Splitting versions into typed runs and comparing them run by run.
#include "Updater/VersionComparator.hpp"

#include <cctype>
#include <vector>

namespace sayvelo {
namespace {

enum class RunType { Number, Letters, Separator };

struct Run {
    RunType type;
    std::string_view text;
};

RunType typeOf(char c)
{
    const auto u = static_cast<unsigned char>(c);
    if (std::isdigit(u)) {
        return RunType::Number;
    }
    if (c == '.' || c == '-' || c == '_' || c == '+' || std::isspace(u)) {
        return RunType::Separator;
    }
    return RunType::Letters;
}

std::vector<Run> runsOf(std::string_view version)
{
    std::vector<Run> runs;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= version.size(); ++i) {
        const bool boundary = i == version.size() || typeOf(version[i]) != typeOf(version[start]) ||
                              typeOf(version[i]) == RunType::Separator;
        if (boundary) {
            runs.push_back({typeOf(version[start]), version.substr(start, i - start)});
            start = i;
        }
    }
    return runs;
}

// Digit runs of any length: leading zeros dropped, then the longer is larger, then by text.
std::strong_ordering compareNumbers(std::string_view a, std::string_view b)
{
    auto trim = [](std::string_view s) {
        while (s.size() > 1 && s.front() == '0') {
            s.remove_prefix(1);
        }
        return s;
    };
    a = trim(a);
    b = trim(b);
    if (a.size() != b.size()) {
        return a.size() <=> b.size();
    }
    return a.compare(b) <=> 0;
}

} // namespace

std::strong_ordering compareVersions(std::string_view lhs, std::string_view rhs)
{
    const auto a = runsOf(lhs);
    const auto b = runsOf(rhs);
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const Run &x = a[i];
        const Run &y = b[i];
        if (x.type == y.type) {
            const auto order = x.type == RunType::Number ? compareNumbers(x.text, y.text)
                                                         : (x.text.compare(y.text) <=> 0);
            if (order != 0) {
                return order;
            }
            continue;
        }
        // Runs of different kinds at the same place: anything beats letters (a release beats its
        // pre-release), and a number beats a separator.
        if (y.type == RunType::Letters) {
            return std::strong_ordering::greater;
        }
        if (x.type == RunType::Letters) {
            return std::strong_ordering::less;
        }
        return x.type == RunType::Number ? std::strong_ordering::greater
                                         : std::strong_ordering::less;
    }
    if (a.size() == b.size()) {
        return std::strong_ordering::equal;
    }
    // Equal as far as both go: the longer one is a pre-release when it goes on with letters.
    const bool lhsLonger = a.size() > b.size();
    const Run &next = lhsLonger ? a[common] : b[common];
    const bool longerIsNewer = next.type != RunType::Letters;
    return (lhsLonger == longerIsNewer) ? std::strong_ordering::greater
                                        : std::strong_ordering::less;
}

} // namespace sayvelo
