/*
 * Holds the single account service in a file-level pointer that putAccountService fills on its
 * first run.
 */
#include "module/auth/account/account_get_service.h"

namespace {
AccountGetService *s_service = nullptr;
}

AccountGetService *AccountGetService::find()
{
    return s_service;
}

QCoro::Task<void> putAccountService()
{
    if (!s_service)
        s_service = new AccountGetService();
    co_return;
}
