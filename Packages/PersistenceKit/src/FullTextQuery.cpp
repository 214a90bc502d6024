// The any-term query of the transcription and note searches.
#include "FullTextQuery.hpp"

#include <exception>

namespace sayvelo::FullTextQuery {
namespace {

bool isTermByte(unsigned char c)
{
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char folded(unsigned char c)
{
    return static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}

} // namespace

std::optional<std::string> anyTerm(std::string_view text)
{
    std::string query;
    std::string term;
    auto flush = [&] {
        if (term.empty()) {
            return;
        }
        if (!query.empty()) {
            query += " OR ";
        }
        // A term holds no double quote (it is a separator), so quoting needs no escaping.
        query += '"';
        query += term;
        query += '"';
        term.clear();
    };
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (isTermByte(byte)) {
            term += folded(byte);
        } else {
            flush();
        }
    }
    flush();
    if (query.empty()) {
        return std::nullopt;
    }
    return query;
}

bool isQuerySyntaxError(const std::exception &error)
{
    return std::string_view(error.what()).starts_with("fts5: syntax error");
}

} // namespace sayvelo::FullTextQuery
