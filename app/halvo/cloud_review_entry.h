#pragma once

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
// The route's page by the agreement (with its system-back rule).
QWidget *buildPage();
// The copy-task list, with its system-back rule.
QWidget *buildTransferListPage();

}  // namespace CloudReviewEntry
