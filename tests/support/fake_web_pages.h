#pragma once

#include "tests/support/fake_http_server.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace testsupport {

/**
 * Stand-ins for the outside web pages the module shows, served on loopback from a server of their
 * own (so a second instance is a page of another origin):
 *  - kBridgePage: a page that posts script-channel messages on request and keeps every reply it
 *    receives in window.replies (and sets window.injected if anything calls alert);
 *  - kLicense, kPrivacy, kChild: the three agreements; kPrintAgreement, kPrintPrivacy: the print
 *    service's two; kShop: the capacity shop's sign-in page;
 *    kQuickUse: the product site's quick-use guide; kAlbumAuthorize: the album sign-in page, whose
 *    button goes on to the album site's mobile page (kAlbumSite, route "#/mobile");
 *  - kRedirect: answers 302 to the address in its "to" query; kTitledByUrl: a page whose title
 *    is an address; kSecond: a plain second page to step back from;
 *  - kHang: never answers; kDrop: drops the connection (until setDropping(false), then a plain page).
 * A strict peer: only GET is served; anything else is 405, an unknown path 404.
 */
class FakeWebPages
{
public:
    static constexpr const char *kBridgePage = "/h5/bridge.html";
    static constexpr const char *kLicense = "/h5/agreement/license.html";
    // The print service's user agreement and privacy pages, on its own host.
    static constexpr const char *kPrintAgreement = "/user_agreement";
    static constexpr const char *kPrintPrivacy = "/user_privacy";
    static constexpr const char *kPrivacy = "/h5/agreement/privacy.html";
    static constexpr const char *kChild = "/h5/agreement/child.html";
    static constexpr const char *kShop = "/shop/single/login";
    static constexpr const char *kQuickUse = "/site/";
    static constexpr const char *kAlbumAuthorize = "/album/authorize";
    static constexpr const char *kAlbumSite = "/websource/";
    static constexpr const char *kRedirect = "/redirect";
    static constexpr const char *kTitledByUrl = "/h5/titled-by-url.html";
    static constexpr const char *kSecond = "/h5/second.html";
    static constexpr const char *kHang = "/h5/hang.html";
    static constexpr const char *kDrop = "/h5/drop.html";

    FakeWebPages();

    FakeHttpServer &server() { return m_server; }
    // "http://127.0.0.1:<port>" followed by the path.
    QString url(const QString &path) const;
    QString url(const char *path) const { return url(QString::fromLatin1(path)); }
    // The area configuration's agreement keys and the print address pointing at these pages.
    QMap<QString, QString> agreementConfig() const;
    // The album site's mobile page here, where the album sign-in ends.
    QString albumSuccessUrl() const;
    // "KEY=value" lines pointing the module's page settings here.
    QStringList environment() const;
    // Whether kDrop drops its connections (at first) or serves its page, as a peer back on its feet.
    void setDropping(bool dropping) { *m_dropping = dropping; }

private:
    // Read by the server's threads.
    std::shared_ptr<std::atomic_bool> m_dropping = std::make_shared<std::atomic_bool>(true);
    FakeHttpServer m_server;
};

}  // namespace testsupport
