#pragma once

class LoginState;
class QWidget;

/**
 * The one way into the camera's cloud recordings: the recordings browser once the signed-in user
 * has agreed, the agreement page before that. Both go under the route kRoute, whose page is
 * chosen when it is built, so the agreement page replaces itself by the same route.
 */
namespace CloudReviewEntry {

inline constexpr const char *kRoute = "/cloudReviewList";

// Pushes the route; returns at once, without waiting for the page to close.
void toCloudReviewList();
// The route's page by the agreement of `login`'s user (with its system-back rule); the page
// keeps to that user.
QWidget *buildPage(LoginState *login);
// The copy-task list of `login`'s user, with its system-back rule.
QWidget *buildTransferListPage(LoginState *login);

}  // namespace CloudReviewEntry
