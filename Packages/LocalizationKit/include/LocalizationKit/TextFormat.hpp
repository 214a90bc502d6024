// Filling the placeholders of a text: "%@" takes text, "%d" and "%ld" a whole number, "%1$d"
// and "%2$@" take the argument at that position, and "%%" is a percent sign.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace sayvelo {

/// One argument of `formatText`: a text or a whole number. Plain value; borrows the text, so use
/// it only within the call.
class FormatArgument {
public:
    FormatArgument(std::string_view text) : m_value(text) {}
    FormatArgument(const char *text) : m_value(std::string_view(text)) {}
    FormatArgument(const std::string &text) : m_value(std::string_view(text)) {}
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>)
        FormatArgument(T number)
        : m_value(static_cast<std::int64_t>(number))
    {
    }

    const std::variant<std::string_view, std::int64_t> &value() const { return m_value; }

private:
    std::variant<std::string_view, std::int64_t> m_value;
};

/// `format` with its placeholders filled from `arguments`. Safe for any text: a text with a "%"
/// sequence that is not a placeholder comes back unchanged, and a placeholder whose argument is
/// missing or of the other kind is copied as it stands. Any thread.
std::string formatText(std::string_view format, std::initializer_list<FormatArgument> arguments);

} // namespace sayvelo
