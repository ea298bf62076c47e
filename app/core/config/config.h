#pragma once

#include <QString>
#include <QStringList>

class LoginState;

/**
 * Read-only facade over the run-time configuration: the environment flag of the entry function,
 * the server addresses a login state learnt and the area configuration's texts and addresses, each
 * with a built-in default. Getters read their source every time.
 */
class Config
{
public:
    // Production servers and rules, or the test environment's; the entry function chooses.
    static bool isProduction() { return s_production; }
    static bool isDebug;
    static const QString version;

    // The servers of the user whose login state it is ("" without one).
    static QString controlHttpServer(const LoginState &login);
    static QString transferHttpServer(const LoginState &login);
    static QString productName();
    static QString openNasTel();
    static QString openNasPrompt();
    static QString cloudPrintURL();
    static QString licenseUrl();
    static QString privacyPolicyUrl();
    static QString childPolicyUrl();

    // Settings that stand in for built-in values: each has its shipped default and, where tests
    // or the demo must point it elsewhere, an environment override.
    // The crash-report service address; NAS_CRASH_REPORT_DSN overrides it.
    static QString crashReportDsn();
    // The text whose MD5 digest keys the one-way link cipher.
    static QString cipherKeyText();
    // The fixed part, after the mobile number, of the key the user record's password is
    // encrypted under; shared with the account service.
    static QString passwordKeySuffix();
    // The capacity-purchase shop's sign-in page (host and path; the query is added by the caller;
    // NAS_EXPAND_SHOP_URL overrides it) and the target code that page expects.
    static QString expandCapacityShopLoginUrl();
    static QString expandCapacityTargetCode();
    // The product site's quick-use guide the PC introduction page shows; NAS_PC_INTRODUCE_URL
    // overrides it.
    static QString pcIntroduceUrl();
    // The album site's mobile page, where its sign-in ends; NAS_ALBUM_SUCCESS_URL overrides it.
    static QString albumSignInSuccessUrl();
    // The camera service's user agreement; NAS_HALVO_AGREEMENT_URL overrides it.
    static QString halvoAgreementUrl();
    // Where the real-internet check connects ("address:port"), three public DNS resolvers by
    // default; NAS_REAL_INTERNET_PROBES (comma-separated) overrides them.
    static QStringList realInternetProbes();
    // Bundle identifiers of the host apps the document reader asks about: the regional
    // operator's app (it carries the module's own previewers) and the demo host app.
    static QString operatorHostAppId();
    static QString demoHostAppId();
    // The module's own key and secret for the album mini-program container, sent ahead of the
    // user's token and phone number.
    static QString miniProgramAppKey();
    static QString miniProgramAppSecret();

    // Runs as the given environment while it lives and puts the one before back when it goes, so
    // a test that switches cannot leave the switch to the next. Scopes nest.
    class Scope
    {
    public:
        explicit Scope(bool production) : m_before(s_production) { s_production = production; }
        ~Scope() { s_production = m_before; }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        bool m_before;
    };

private:
    // Set once by the entry function before anything reads it.
    friend class NimvaraInner;
    static bool s_production;
};
