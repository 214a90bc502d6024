// Removing echoed credentials from texts that came from a server.
#include "Core/SecretScrub.hpp"

#include <algorithm>
#include <array>

namespace sayvelo {
namespace {

// Replaces credentials in a text with kRedactedSecret in two passes. The first replaces literal
// occurrences of the secrets the caller passes in; the second scans that result for the words
// "bearer" and "token" and replaces what follows when it looks like a credential. Other text is
// copied unchanged.
bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The characters of an HTTP credential token (RFC 6750's b64token, plus ':' of basic pairs).
bool isTokenChar(char c)
{
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' ||
           c == '/' || c == '=' || c == ':';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Ordinary words after "token" ("Token expired") stay; credentials have digits or signs in
// them, or are long.
bool looksLikeCredential(std::string_view token)
{
    // From 20 characters on, length alone decides. From 8 to 19 at least one character must be no
    // letter: "abcd1234" is taken, "required" stays.
    if (token.size() >= 20) {
        return true;
    }
    return token.size() >= 8 && !std::all_of(token.begin(), token.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

std::string withoutSchemeCredentials(std::string_view text)
{
    static constexpr std::array<std::string_view, 2> kSchemes = {"bearer", "token"};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        bool replaced = false;
        // Only a whole word: "max_token" or "xbearer" name something else.
        if (i == 0 || !(isAsciiAlnum(text[i - 1]) || text[i - 1] == '_')) {
            for (const auto scheme : kSchemes) {
                // Near the end of the text substr returns fewer characters, and the size
                // comparison then fails.
                if (!equalsIgnoringCase(text.substr(i, scheme.size()), scheme)) {
                    continue;
                }
                std::size_t start = i + scheme.size();
                const std::size_t afterScheme = start;
                while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) {
                    ++start;
                }
                std::size_t end = start;
                while (end < text.size() && isTokenChar(text[end])) {
                    ++end;
                }
                // At least one blank must follow the scheme word, so "tokens" and "token=" are not
                // matched here.
                if (start == afterScheme || !looksLikeCredential(text.substr(start, end - start))) {
                    continue;
                }
                // The scheme word and its blanks are kept: "Bearer abcd1234 failed" loses only the
                // middle word. Scanning resumes behind the credential.
                out.append(text.substr(i, start - i));
                out.append(kRedactedSecret);
                i = end;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out.push_back(text[i]);
            ++i;
        }
    }
    return out;
}

} // namespace

std::string withoutSecrets(std::string_view text, std::initializer_list<std::string_view> secrets)
{
    std::string out(text);
    for (const auto secret : secrets) {
        // An empty string is found at every position, so the loop below would keep inserting
        // markers without end.
        if (secret.empty()) {
            continue;
        }
        // The search resumes behind the inserted marker; otherwise a secret that occurs within the
        // marker's own text would be found again forever.
        for (auto at = out.find(secret); at != std::string::npos;
             at = out.find(secret, at + kRedactedSecret.size())) {
            out.replace(at, secret.size(), kRedactedSecret);
        }
    }
    return withoutSchemeCredentials(out);
}

} // namespace sayvelo
