#pragma once

#include <QCoroTask>
#include <QObject>

// The permanent account service, registered once at start-up and kept for the whole run.
class AccountGetService : public QObject
{
    Q_OBJECT
public:
    // The registered service; nullptr before putAccountService has run.
    static AccountGetService *find();

private:
    friend QCoro::Task<void> putAccountService();
    AccountGetService() = default;
};

// Registers the account service; completes once it is registered. A second call keeps the first.
QCoro::Task<void> putAccountService();
