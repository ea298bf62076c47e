#pragma once

#include <QString>

/**
 * Read-only facade over the run-time configuration: the environment flag of the entry function,
 * the server addresses learnt at login and the area configuration's texts and addresses, each with
 * a built-in default. Getters read their source every time, so they follow the current login.
 */
class Config
{
public:
    static bool isProduction;
    static bool isDebug;
    static const QString version;

    static QString controlHttpServer();
    static QString transferHttpServer();
    static QString productName();
    static QString openNasTel();
    static QString openNasPrompt();
    static QString cloudPrintURL();
    static QString licenseUrl();
    static QString privacyPolicyUrl();
    static QString childPolicyUrl();
};
