#pragma once

#include <QString>

class LoginUtils
{
public:
    // An 11-character number keeps its first three and last four characters around "****".
    static QString toDesensitization(const QString &phone);
};
