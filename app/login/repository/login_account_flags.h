#pragma once

#include "login/model/account_flags.h"

class LoginState;

// The account of `login`, the user a page or view model was made for, as view models take it
// (sub-account, suspended, mobile, area); nobody's once that state has gone or ended, so a page
// made for one user never answers with the next one's.
AccountFlags accountFlagsOf(const LoginState *login);
// A source that asks `login` each time: a status the server reports later is seen, and once that
// state is gone it answers nobody's flags, never the next user's.
AccountFlagsSource accountFlagsSourceOf(LoginState *login);
