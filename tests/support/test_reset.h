#pragma once

namespace nastest {

/**
 * The process-wide state a suite may leave behind, in groups a suite can opt out of. Every group is
 * on by default; a suite that deliberately keeps one across its cases turns it off. The phone
 * stand-ins are not here: a test or fixture scripts them inside a `PhoneScope` (phone_scope.h).
 */
struct ResetScope
{
    // No signed-in user: the login state cleared (a reported restriction too), the area holder emptied,
    // the download folder forgotten. The transfer managers belong to a session the test owns.
    bool login = true;
};

// Brings the chosen groups back to the state of a fresh process. UI-loop only.
void resetProcessState(const ResetScope &scope = {});

}  // namespace nastest
