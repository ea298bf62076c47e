#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class CancelToken;
class LoginState;

/**
 * The album sign-in: asks the operator for the album's sign-in address, has the caller show it
 * (the sign-in page), then fetches the album token, which the token request stores. Each way the
 * flow can end is one Outcome; showing the page and opening the album stay with the caller.
 */
class AlbumSignInJob
{
public:
    enum class Outcome {
        signedIn,     // the album token came back and is stored
        noAddress,    // no sign-in address, or nowhere to show it
        notSignedIn,  // the sign-in page closed before the album's page was reached
        noToken,      // signed in, but the token request failed or carried no token
    };
    // What became of the sign-in page.
    enum class Authorization { signedIn, declined, unavailable };
    using Authorize = std::function<QCoro::Task<Authorization>(QString url)>;

    // Runs the whole flow for `login`'s user: both requests carry its token, and the album token is
    // stored with it. The token is asked for only after a sign-in. Both requests carry
    // `cancelToken`, so a cancel ends the flow at its request.
    static QCoro::Task<Outcome> run(LoginState *login, Authorize authorize, CancelToken *cancelToken = nullptr);
};
