/*
 * Runs the album sign-in as one coroutine: fetch the address, let the caller show it, fetch the
 * token. Each step runs only if the one before succeeded, and the first that fails decides the
 * outcome.
 */
#include "home_data/controller/album_sign_in_job.h"

#include "home_data/http/system_http_client.h"

#include <http/cancel_token.h>

#include <QPointer>

QCoro::Task<AlbumSignInJob::Outcome> AlbumSignInJob::run(LoginState *login, Authorize authorize,
                                                         CancelToken *cancelToken)
{
    // The token may go while the sign-in page is shown.
    const QPointer<CancelToken> owner(cancelToken);
    // Held by the flow itself, so it outlasts whoever started it.
    SystemHttpClient system(login);
    const SystemResponse<QString> address = co_await system.fetchAiAccessUrl(owner.data());
    // A failed request and a successful one without data both end up as an empty address, which
    // the next check turns away.
    const QString url = address.isSuccess() ? address.data.value_or(QString()) : QString();
    if (url.isEmpty() || !authorize)
        co_return Outcome::noAddress;
    const Authorization shown = co_await authorize(url);
    if (shown == Authorization::unavailable)
        co_return Outcome::noAddress;
    if (shown == Authorization::declined)
        co_return Outcome::notSignedIn;
    // The token pointer is read again here; if its owner went while the page was shown, the
    // request gets null instead of a dangling pointer.
    const SystemResponse<QString> token = co_await system.fetchAiToken(owner.data());
    if (!token.isSuccess() || token.data.value_or(QString()).isEmpty())
        co_return Outcome::noToken;
    co_return Outcome::signedIn;
}
