// The Google sign-in call both sign-in screens make.
#include "Account/AuthCall.hpp"

#include <SyncKit/AuthStore.hpp>
#include <SyncKit/OAuthProvider.hpp>

namespace sayvelo {

SessionCallResult signInWithGoogle(AuthStore &store)
{
    SessionCallResult result;
    result.call = captureAuthCall(
        [&] { store.signInWithOAuth(OAuthProvider::google(), std::string("email profile openid")); });
    result.hasSession = result.call.succeeded() && store.current().has_value();
    return result;
}

} // namespace sayvelo
