// A local stand-in for the backend's auth service: accounts, rotating refresh tokens, PKCE codes.
#pragma once

#include <Core/AppClock.hpp>
#include <Core/Uuid.hpp>
#include <TestSupport/TestHttpServer.hpp>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace sayvelo::test {

/// Speaks the auth service's documented REST answers for "/auth/v1/...": password and PKCE
/// token grants, refresh with rotation (a spent refresh token is refused), sign-up with or
/// without e-mail confirmation, global logout, and an authorize endpoint that at once redirects
/// to "redirect_to" with a fresh code (the provider's part of the trip is skipped). Any thread.
class FakeGoTrue {
public:
    // Answers auth requests from in-memory maps, so sign-in code can be tested without a real
    // service. handle() picks a branch by route and, for tokens, by grant type; each grant that
    // succeeds ends in sessionFor(), which files a new access and refresh token under the user's
    // id. The authorize route files a code with its challenge, and a later pkce grant spends that
    // code. Accounts are keyed by e-mail while tokens hold ids, so a refresh gets back to its
    // account through accountWithID(). One mutex guards all the maps and switches.
    struct Account {
        std::string password;
        std::string id;
        std::string email;
    };

    explicit FakeGoTrue(const AppClock &clock) : m_clock(clock) {}

    void addAccount(const std::string &email, const std::string &password, const std::string &id)
    {
        std::lock_guard lock(m_mutex);
        // An e-mail already present is replaced, id included. Tokens issued earlier keep the id
        // they were filed under.
        m_accounts[email] = Account{password, id, email};
    }
    void setConfirmationRequired(bool required)
    {
        std::lock_guard lock(m_mutex);
        m_confirmationRequired = required;
    }
    /// Sessions expire this many seconds after they are issued.
    void setLifetime(std::chrono::seconds lifetime)
    {
        std::lock_guard lock(m_mutex);
        m_lifetime = lifetime;
    }
    /// Whether session answers give "expires_at" beside "expires_in", as the service has done
    /// since 2021; earlier ones gave only the lifetime.
    void setGivesExpiresAt(bool gives)
    {
        std::lock_guard lock(m_mutex);
        m_givesExpiresAt = gives;
    }
    /// The account the next authorize request signs in.
    void setBrowserAccount(const std::string &email)
    {
        std::lock_guard lock(m_mutex);
        m_browserAccount = email;
    }
    /// The user id of a valid access token, or none.
    std::optional<std::string> userOfToken(const std::string &accessToken) const
    {
        std::lock_guard lock(m_mutex);
        // Being in the map is the whole test: sessionFor() adds tokens and logout removes them,
        // while a refresh leaves the older access token in place.
        const auto it = m_accessTokens.find(accessToken);
        if (it == m_accessTokens.end()) {
            return std::nullopt;
        }
        return it->second;
    }
    int refreshCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_refreshes;
    }

    /// The answer for an auth request, or none for any other path.
    std::optional<ScriptedResponse> handle(const RecordedRequest &request)
    {
        // No answer means the path is not an auth path at all; an unknown route below the prefix
        // gets the 404 at the end instead.
        if (request.path.rfind("/auth/v1/", 0) != 0) {
            return std::nullopt;
        }
        // The prefix is 9 characters long, so "/auth/v1/token" leaves "token".
        const auto route = request.path.substr(9);
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of
        // throwing. Routes such as authorize, which never read the body, therefore work without
        // one.
        const auto body = nlohmann::json::parse(request.body, nullptr, false);
        // Held until the answer is built, so looking a token up and spending it is one step for
        // concurrent requests. The mutex is not recursive: nothing called from here may lock it
        // again, which rules out userOfToken() and the setters.
        std::lock_guard lock(m_mutex);
        if (route == "token") {
            const auto grant = queryValue(request, "grant_type");
            if (grant == "password") {
                const auto it = m_accounts.find(body.value("email", ""));
                // An unknown e-mail and a wrong password get the same answer.
                if (it == m_accounts.end() || it->second.password != body.value("password", "")) {
                    return error(400, "invalid_credentials", "Invalid login credentials");
                }
                return sessionFor(it->second);
            }
            if (grant == "refresh_token") {
                // Counted before the lookup, so refused refreshes show up in refreshCount() too.
                ++m_refreshes;
                const auto it = m_refreshTokens.find(body.value("refresh_token", ""));
                if (it == m_refreshTokens.end()) {
                    return error(400, "refresh_token_not_found",
                                 "Invalid Refresh Token: Refresh Token Not Found");
                }
                // The account must be looked up before the erase, which invalidates the iterator
                // holding its id.
                const auto account = accountWithID(it->second);
                m_refreshTokens.erase(it);
                return sessionFor(account);
            }
            if (grant == "pkce") {
                const auto it = m_codes.find(body.value("auth_code", ""));
                if (it == m_codes.end()) {
                    return error(404, "flow_state_not_found",
                                 "invalid flow state, no valid flow state found");
                }
                // Copies the pair, because the entry is erased before its parts are used.
                const auto [email, challenge] = it->second;
                // The code is spent before the verifier is checked, so a wrong verifier uses it up
                // and a second try gets flow_state_not_found.
                m_codes.erase(it);
                if (s256(body.value("code_verifier", "")) != challenge) {
                    return error(400, "bad_code_verifier",
                                 "code challenge does not match previously saved code verifier");
                }
                // at() throws for an unknown e-mail, so the account named by setBrowserAccount()
                // must exist by the time the code is exchanged.
                return sessionFor(m_accounts.at(email));
            }
            return error(400, "unsupported_grant_type", "unsupported grant type");
        }
        if (route == "signup") {
            Account account{body.value("password", ""), Uuid::random().lowercaseString(),
                            body.value("email", "")};
            // Stored whether or not confirmation is required; the switch below decides just the
            // shape of the answer. Signing up again with the same e-mail replaces the account and
            // its id.
            m_accounts[account.email] = account;
            if (m_confirmationRequired) {
                ScriptedResponse response;
                response.body = nlohmann::json{{"id", account.id},
                                               {"email", account.email},
                                               {"confirmation_sent_at", "2024-05-01T10:00:00Z"}}
                                    .dump();
                return response;
            }
            return sessionFor(account);
        }
        if (route == "logout") {
            const auto bearer = request.header("authorization");
            // Without the 7-character "Bearer " prefix the token is empty and the lookup below
            // refuses it.
            const auto token = bearer.rfind("Bearer ", 0) == 0 ? bearer.substr(7) : "";
            if (!m_accessTokens.count(token)) {
                return error(401, "bad_jwt", "invalid JWT");
            }
            // Must be a copy: the entry it comes from is erased on the next line while the
            // comparison still needs the id.
            const auto user = m_accessTokens[token];
            // Matching on the user rather than the token ends all of that user's sessions, not
            // just the one that asked.
            std::erase_if(m_accessTokens, [&](const auto &entry) { return entry.second == user; });
            std::erase_if(m_refreshTokens, [&](const auto &entry) { return entry.second == user; });
            ScriptedResponse response;
            response.status = 204;
            return response;
        }
        if (route == "authorize") {
            const auto code = Uuid::random().lowercaseString();
            // The account is fixed now, not at the exchange, so a later setBrowserAccount() does
            // not affect codes already handed out.
            m_codes[code] = {m_browserAccount, queryValue(request, "code_challenge")};
            ScriptedResponse response;
            response.status = 302;
            response.headers.push_back(
                {"Location", queryValue(request, "redirect_to") + "?code=" + code});
            return response;
        }
        return error(404, "not_found", "not found");
    }

    // Returns the first match. A missing name and an empty value both give an empty string, so a
    // token request without grant_type ends in unsupported_grant_type.
    static std::string queryValue(const RecordedRequest &request, const std::string &name)
    {
        for (const auto &[key, value] : request.query) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }

    // The code argument goes out as "error_code", while "code" carries the numeric status: a bad
    // password gives "code" 400 and "error_code" "invalid_credentials".
    static ScriptedResponse error(int status, const std::string &code, const std::string &message)
    {
        ScriptedResponse response;
        response.status = status;
        response.body =
            nlohmann::json{{"code", status}, {"error_code", code}, {"msg", message}}.dump();
        return response;
    }

    // Turns a verifier into its S256 challenge: the SHA-256 digest in Base64 with the URL alphabet
    // and no padding.
    static std::string s256(const std::string &verifier)
    {
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char *>(verifier.data()), verifier.size(), digest);
        // The 32 digest bytes encode to 44 characters plus a terminating zero, 45 in all, which
        // fits. The last character is padding, so the result has 43.
        unsigned char encoded[64] = {};
        const int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
        std::string out;
        for (int i = 0; i < length; ++i) {
            const char c = static_cast<char>(encoded[i]);
            out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
        }
        while (!out.empty() && out.back() == '=') {
            out.pop_back();
        }
        return out;
    }

private:
    // Scans all accounts, since the map is keyed by e-mail, and returns a copy. An id that no
    // account has gives an empty Account. The caller must hold the lock.
    Account accountWithID(const std::string &id) const
    {
        for (const auto &[email, account] : m_accounts) {
            if (account.id == id) {
                return account;
            }
        }
        return {};
    }

    // Issues and files a fresh token pair; the caller must hold the lock. Random ids keep two
    // sessions of one user apart, so both can be live at once.
    ScriptedResponse sessionFor(const Account &account)
    {
        const auto access = "access-" + Uuid::random().lowercaseString();
        const auto refresh = "refresh-" + Uuid::random().lowercaseString();
        m_accessTokens[access] = account.id;
        m_refreshTokens[refresh] = account.id;
        const auto now =
            std::chrono::duration_cast<std::chrono::seconds>(m_clock.now().time_since_epoch())
                .count();
        nlohmann::json body{{"access_token", access},
                            {"token_type", "bearer"},
                            {"expires_in", m_lifetime.count()},
                            {"refresh_token", refresh},
                            {"user", {{"id", account.id}, {"email", account.email}}}};
        if (m_givesExpiresAt) {
            // Seconds since the clock's epoch: at 1,800,000,000 with the default lifetime the
            // answer says 1,800,003,600. The lifetime is read here, so changing it affects later
            // sessions only.
            body["expires_at"] = now + m_lifetime.count();
        }
        ScriptedResponse response;
        response.body = body.dump();
        return response;
    }

    // Held by reference, so the clock must outlive this object.
    const AppClock &m_clock;
    // Mutable so that the const readers can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, Account> m_accounts;
    std::map<std::string, std::string> m_accessTokens;
    std::map<std::string, std::string> m_refreshTokens;
    // From code to the pair of account e-mail and code challenge.
    std::map<std::string, std::pair<std::string, std::string>> m_codes;
    std::string m_browserAccount;
    bool m_confirmationRequired = false;
    std::chrono::seconds m_lifetime{3600};
    bool m_givesExpiresAt = true;
    int m_refreshes = 0;
};

} // namespace sayvelo::test
