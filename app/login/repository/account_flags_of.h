#pragma once

#include "login/model/account_flags.h"

class LoginState;

// The flags of the account `state` was signed in for, as view models take them; nobody once that
// state has gone or ended, so a page made for one user never answers with the next one's.
AccountFlags accountFlagsOf(const LoginState *state);
