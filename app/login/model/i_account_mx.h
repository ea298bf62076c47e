#pragma once

#include <QString>
#include <QVariant>

struct Account;

// A source of one account that the account pages show and edit.
class IAccountMx
{
public:
    virtual ~IAccountMx() = default;
    virtual Account account() const = 0;
    // Changes one field; false when nothing changed (or there is nothing to change).
    virtual bool updateKV(const QString &key, const QVariant &value) = 0;
};
