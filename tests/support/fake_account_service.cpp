/*
 * Plays the account side of the operator for tests: it answers sign-in, activation, user-record
 * and sub-account requests out of in-memory hashes keyed by mobile. A password sign-in takes two
 * requests, one that stores a key for the mobile and one whose password is decrypted with that
 * key. Sign-in by password, code or mobile ends in signIn(), which makes the account current on
 * the operator, and later requests about "me" read that mobile back from the operator.
 * Verification codes follow a similar path: one request stores the code, and activation or adding
 * a sub-account checks and uses it up. Handlers and test setters share the hashes under one mutex.
 */
#include "tests/support/fake_account_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <openssl/evp.h>

namespace testsupport {

namespace {
// The first part with the name wins. A missing part gives an empty string, so callers treat
// "absent" and "empty" alike.
QString formField(const RecordedRequest &request, const QString &name)
{
    for (const auto &part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.content);
    }
    return {};
}

// A body that does not parse, or is not an object, becomes an empty object. Its fields then read
// as empty text or 0, and the handlers' ordinary checks turn that into an error answer.
QJsonObject jsonBody(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

QByteArray compact(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // QJsonDocument takes only an object or array at the top, so a string is wrapped in a
    // one-element array to get Qt's escaping and then loses the brackets: ["abc"] becomes "abc"
    // with its quotes kept.
    if (value.isString())
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    // Numbers are written with six significant digits, which is enough for a status such as 3. A
    // time in milliseconds must travel inside an object or array instead, or 1700000000000 would
    // come out as 1.7e+12.
    return value.isNull() ? QByteArray("null") : QByteArray::number(value.toDouble());
}

FakeResponse ok(const QJsonValue &data)
{
    return FakeResponse::envelope(200, compact(data), QStringLiteral("ok"));
}

// AES-ECB with PKCS7 padding under the UTF-8 key (16, 24 or 32 bytes); empty when it fails.
QByteArray aesEcbDecrypt(const QByteArray &cipher, const QByteArray &key)
{
    // The 16-character keys handed out by key() select AES-128. A mobile that never asked for a
    // key has an empty one, which fits no size and ends as a failed decryption.
    const EVP_CIPHER *type = key.size() == 16   ? EVP_aes_128_ecb()
                             : key.size() == 24 ? EVP_aes_192_ecb()
                             : key.size() == 32 ? EVP_aes_256_ecb()
                                                : nullptr;
    // Returns before the context is allocated, so there is nothing to free on this path.
    if (!type || cipher.isEmpty())
        return {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // Decryption may write up to one 16-byte block more than it was given, so the buffer is larger
    // than the cipher text and is cut to the real length at the end.
    QByteArray out(cipher.size() + 32, '\0');
    int n = 0;
    int total = 0;
    // Each step runs only if the one before it succeeded, while the code below still reaches the
    // single place that frees the context.
    bool good =
        EVP_DecryptInit_ex(ctx, type, nullptr, reinterpret_cast<const unsigned char *>(key.constData()), nullptr) == 1;
    good =
        good && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &n,
                                  reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size())) == 1;
    // The final step must write behind what the update produced. For the 13-byte demo password,
    // padded to one block, the update holds that block back and gives 0 bytes; the final step then
    // gives 13, so total is 13.
    total = n;
    // The padding is checked here, so this is where a wrong key or a cut-off cipher text normally
    // fails. A wrong key can now and then leave valid padding by chance; the result is then
    // garbage that the caller's password check has to refuse.
    good = good && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + total, &n) == 1;
    total += n;
    EVP_CIPHER_CTX_free(ctx);
    // Bytes already written by a failed run are dropped, so callers never see half a password.
    return good ? out.left(total) : QByteArray();
}
}  // namespace

FakeAccountService::FakeAccountService(FakeOperator &op) : m_op(op)
{
    // The demo account and its code go into the hashes before any route is registered. No handler
    // can run yet, which is why this part takes no lock.
    FakeAccount demo;
    demo.mobile = QString::fromLatin1(kDemoMobile);
    demo.password = QString::fromLatin1(kDemoPassword);
    // Taken from the operator, so signing in as the demo account hands back the area number the
    // operator had at construction.
    demo.areaNo = op.areaNo();
    demo.userName = QStringLiteral("演示用户");
    demo.features = {QStringLiteral("share_space"),    QStringLiteral("my_picture"),   QStringLiteral("smart_album"),
                     QStringLiteral("image_print"),    QStringLiteral("ai_shade"),     QStringLiteral("wechat_backup"),
                     QStringLiteral("account_manage"), QStringLiteral("active_dialog")};
    m_accounts.insert(demo.mobile, demo);
    m_authCodes.insert(QString::fromLatin1(kDemoToken), demo.mobile);

    // Turns a member function into a callable that holds a bare this. That is valid only as long
    // as the object lives, so each such callable has to be registered through m_lifeline.
    const auto bind = [this](FakeResponse (FakeAccountService::*handler)(const RecordedRequest &)) {
        return [this, handler](const RecordedRequest &r) { return (this->*handler)(r); };
    };
    const QString post = QStringLiteral("POST");
    const QString get = QStringLiteral("GET");
    m_lifeline.route(op.lbs(), post, QStringLiteral("/nas/lbs/info"), bind(&FakeAccountService::areaInfo));
    // The code sign-in has no path here: the operator takes the handler itself. It still goes
    // through the lifeline, so that closing the lifeline covers it like the routed ones.
    op.setAuthCodeHandler(m_lifeline.bind(bind(&FakeAccountService::byCode)));
    FakeHttpServer &control = op.control();
    m_lifeline.route(control, post, QStringLiteral("/nas/user/key"), bind(&FakeAccountService::key));
    m_lifeline.route(control, post, QStringLiteral("/nas/user/login"), bind(&FakeAccountService::login));
    m_lifeline.route(control, post, QStringLiteral("/nas/sdk/internal/token"), bind(&FakeAccountService::byMobile));
    m_lifeline.route(control, post, QStringLiteral("/nas/user/status"), bind(&FakeAccountService::status));
    m_lifeline.route(control, post, QStringLiteral("/nas/user/info"), bind(&FakeAccountService::userInfo));
    m_lifeline.route(control, post, QStringLiteral("/nas/user/send_register_code"),
                     bind(&FakeAccountService::sendCode));
    m_lifeline.route(control, post, QStringLiteral("/nas/user/register"), bind(&FakeAccountService::registerAccount));
    m_lifeline.route(control, get, QStringLiteral("/nas/account/getSubAccount"),
                     bind(&FakeAccountService::subAccounts));
    m_lifeline.route(control, post, QStringLiteral("/nas/account/addSubAccount"),
                     bind(&FakeAccountService::addSubAccount));
    m_lifeline.route(control, post, QStringLiteral("/nas/account/editSubAccount"),
                     bind(&FakeAccountService::editSubAccount));
    m_lifeline.route(control, post, QStringLiteral("/nas/account/deleteSubAccount"),
                     bind(&FakeAccountService::deleteSubAccount));
    m_lifeline.route(control, post, QStringLiteral("/nas/account/editUserInfo"),
                     bind(&FakeAccountService::editUserInfo));
    // Stores a code for whatever mobile is asked, without looking in the account table.
    // addSubAccount() depends on this, since its mobile must not have an account yet; sendCode()
    // would refuse such a mobile.
    m_lifeline.route(control, get, QStringLiteral("/nas/account/getVerifyCode"), [this](const RecordedRequest &r) {
        QMutexLocker lock(&m_mutex);
        m_codes.insert(r.queryValue(QStringLiteral("mobile")), QString::fromLatin1(kRegisterCode));
        return ok(QJsonValue());
    });
    m_lifeline.route(control, get, QStringLiteral("/nas/account/getResidueCapacity"), [this](const RecordedRequest &) {
        QMutexLocker lock(&m_mutex);
        return ok(QJsonObject{{QStringLiteral("residueCapacity"), residueCapacity}});
    });
    // Any non-empty text passes. A missing member and a number such as 123 both read as empty text
    // and get code 500.
    m_lifeline.route(control, post, QStringLiteral("/nas/nubrel/smartHome/authTokenCode"),
                     [](const RecordedRequest &r) {
                         return jsonBody(r).value(QStringLiteral("tokenCode")).toString().isEmpty()
                                    ? FakeResponse::envelope(500, "null", QStringLiteral("token code missing"))
                                    : ok(QJsonValue());
                     });
    m_lifeline.route(
        control, get, QStringLiteral("/nas/nubrel/album/getAlbumClassifyToken"), [this](const RecordedRequest &r) {
            // Only the signed-in user, asking without parameters, gets a token.
            if (QString::fromUtf8(r.header("x-nas-sdktoken")) != m_op.accessToken())
                return FakeResponse::envelope(1010, "null", QStringLiteral("token expired"));
            // Checked after the token, so a request that is both expired and malformed is answered
            // 1010, not 400.
            if (!r.query.isEmpty() || !r.body.isEmpty())
                return FakeResponse::envelope(400, "null", QStringLiteral("bad request: takes no parameters"));
            // Derived from the access token, so a new sign-in changes the album token too.
            return ok(QJsonObject{{QStringLiteral("accessToken"), QStringLiteral("album-") + m_op.accessToken()}});
        });
}

FakeAccountService::~FakeAccountService()
{
    m_lifeline.close();
}

// Replaces the whole row when the mobile is already there. Its key and any pending verification
// code live in other hashes and stay as they were.
void FakeAccountService::putAccount(const FakeAccount &account)
{
    QMutexLocker lock(&m_mutex);
    m_accounts.insert(account.mobile, account);
}

// Hands out a copy, so later requests do not change what the caller holds. The explicit check
// matters because value() on an unknown mobile would give a default row with status 3, which looks
// like an active account.
std::optional<FakeAccount> FakeAccountService::account(const QString &mobile) const
{
    QMutexLocker lock(&m_mutex);
    if (!m_accounts.contains(mobile))
        return std::nullopt;
    return m_accounts.value(mobile);
}

// The account need not exist yet, because byCode() looks it up at sign-in. Adding the same code
// again points it at the new mobile.
void FakeAccountService::addAuthCode(const QString &code, const QString &mobile)
{
    QMutexLocker lock(&m_mutex);
    m_authCodes.insert(code, mobile);
}

// userInfo() calls this function with the mutex held, so it must not call back into this service:
// the mutex is not recursive and the call would deadlock.
void FakeAccountService::setPasswordCipher(std::function<QString(const QString &, const QString &)> cipher)
{
    QMutexLocker lock(&m_mutex);
    m_cipher = std::move(cipher);
}

// Adding a sub-account updates this value too. A login refused before decryption, for an unknown
// mobile or a wrong oauthType, leaves the previous value standing.
QString FakeAccountService::lastDecryptedPassword() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastDecrypted;
}

// Empty until the mobile has asked for a key. Using the key does not remove it; it stays until the
// next key request replaces it.
QString FakeAccountService::keyGivenTo(const QString &mobile) const
{
    QMutexLocker lock(&m_mutex);
    return m_keys.value(mobile);
}

// Holds one key at a time: a second call replaces the first, and an empty key brings the full
// configuration back.
void FakeAccountService::setOmittedConfigKey(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    m_omittedConfigKey = key;
}

// Texts add up over calls, one per key, and may replace a default entry or add a new one.
void FakeAccountService::setConfigText(const QString &key, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_configTexts.insert(key, value);
}

QString FakeAccountService::decrypt(const QString &mobile, const QString &cipher)
{
    // The text is Base64 of the AES output, and the stored key's characters are themselves the key
    // bytes. With no stored key, or on any failure, the clear text is empty, and that empty value
    // also overwrites m_lastDecrypted.
    const QByteArray clear = aesEcbDecrypt(QByteArray::fromBase64(cipher.toLatin1()), m_keys.value(mobile).toUtf8());
    m_lastDecrypted = QString::fromUtf8(clear);
    return m_lastDecrypted;
}

FakeResponse FakeAccountService::areaInfo(const RecordedRequest &r)
{
    const QString mobile = formField(r, QStringLiteral("mobile"));
    const QString areaNo = formField(r, QStringLiteral("areaNo"));
    QMutexLocker lock(&m_mutex);
    // An unknown mobile is no error here: it gets the same configuration with an empty feature
    // list, and the area number is echoed as sent.
    const QStringList features = m_accounts.contains(mobile) ? m_accounts.value(mobile).features : QStringList();
    QJsonObject config{{QStringLiteral("product_name"), QStringLiteral("Vantorix")},
                       {QStringLiteral("logo"), QString()},
                       {QStringLiteral("drive_url"), m_op.baseUrl(FakeOperator::Role::Control)},
                       {QStringLiteral("privacy_policy"), QStringLiteral("https://vantorix.example/privacy")},
                       {QStringLiteral("license"), QStringLiteral("https://vantorix.example/license")},
                       {QStringLiteral("child_license"), QStringLiteral("https://vantorix.example/child")},
                       {QStringLiteral("service_agreement"), QStringLiteral("https://vantorix.example/agreement")},
                       {QStringLiteral("open_nas_prompt"), QStringLiteral("开通服务请拨打客服电话")},
                       {QStringLiteral("open_nas_tel"), QStringLiteral("10000")},
                       {QStringLiteral("open_nas_url"), QStringLiteral("https://vantorix.example/open")},
                       {QStringLiteral("feature_list"), QJsonArray::fromStringList(features)}};
    // The removal comes before the texts are put in, so a key that is both omitted and given a
    // text appears with that text.
    if (!m_omittedConfigKey.isEmpty())
        config.remove(m_omittedConfigKey);
    for (auto it = m_configTexts.cbegin(); it != m_configTexts.cend(); ++it) config.insert(it.key(), it.value());
    return ok(QJsonObject{{QStringLiteral("areaNo"), areaNo}, {QStringLiteral("config"), config}});
}

FakeResponse FakeAccountService::key(const RecordedRequest &r)
{
    const QString mobile = jsonBody(r).value(QStringLiteral("mobile")).toString();
    // Only an empty mobile is refused. An unknown one gets a key as well, because a sub-account's
    // password is encrypted before its account exists.
    if (mobile.isEmpty())
        return FakeResponse::envelope(500, "null", QStringLiteral("mobile missing"));
    // Leaves out look-alikes such as I, O, l, 0 and 1, which leaves 57 characters. The array also
    // holds the closing NUL, hence the minus one below: the index runs from 0 to 56.
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString key;
    // The length is part of the contract with aesEcbDecrypt(): 16 ASCII characters are 16 bytes of
    // UTF-8. Another length must be 24 or 32, or no password decrypts.
    for (int i = 0; i < 16; ++i)
        key += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
    QMutexLocker lock(&m_mutex);
    // A new key replaces the old one, so a password encrypted under an earlier key no longer
    // decrypts to the right text.
    m_keys.insert(mobile, key);
    return ok(key);
}

// The checks go from unknown mobile (907) over oauthType (500) to the password (930), and the
// first that fails decides the answer. The account's status plays no part.
FakeResponse FakeAccountService::login(const RecordedRequest &r)
{
    const QJsonObject body = jsonBody(r);
    const QString mobile = body.value(QStringLiteral("mobile")).toString();
    // Copied out so that the lock ends with the block below: signIn() is to be called unlocked,
    // and it then works on a row that no other request can change.
    FakeAccount account;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_accounts.contains(mobile))
            return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
        account = m_accounts.value(mobile);
        if (body.value(QStringLiteral("oauthType")).toString() != QLatin1String("quillet-sdk-Token"))
            return FakeResponse::envelope(500, "null", QStringLiteral("oauthType"));
        // A failed decryption yields empty text and so ends as a wrong password. The decrypted
        // text is recorded even when it does not match, so a test can see what the client really
        // sent.
        if (decrypt(mobile, body.value(QStringLiteral("password")).toString()) != account.password)
            return FakeResponse::envelope(930, "null", QStringLiteral("密码错误"));
    }
    return signIn(account);
}

FakeResponse FakeAccountService::byCode(const RecordedRequest &r)
{
    const QString code = formField(r, QStringLiteral("authCode"));
    FakeAccount account;
    {
        QMutexLocker lock(&m_mutex);
        // A code may point at a mobile that was never added or has since been deleted, so both
        // lookups are needed. Signing in does not use the code up.
        if (!m_authCodes.contains(code) || !m_accounts.contains(m_authCodes.value(code)))
            return FakeResponse::envelope(930, "null", QStringLiteral("授权码无效"));
        account = m_accounts.value(m_authCodes.value(code));
    }
    return signIn(account);
}

// Knowing the mobile is enough here: no key, password or code is involved.
FakeResponse FakeAccountService::byMobile(const RecordedRequest &r)
{
    const QString mobile = jsonBody(r).value(QStringLiteral("mobile")).toString();
    FakeAccount account;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_accounts.contains(mobile))
            return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
        account = m_accounts.value(mobile);
    }
    return signIn(account);
}

FakeResponse FakeAccountService::signIn(const FakeAccount &account)
{
    // From here on m_op.mobile() names this account, and the user record, its editing and the
    // sub-account requests act for it. There is one current account, so the latest sign-in wins.
    m_op.setAccount(account.mobile, account.areaNo);
    // Each sign-in gets tokens of its own that nobody can guess, bound to this account.
    m_op.setTokens(FakeOperator::newToken(QStringLiteral("at-")), FakeOperator::newToken(QStringLiteral("rt-")));
    return FakeResponse::envelope(200, m_op.authInfoJson(), QStringLiteral("ok"));
}

FakeResponse FakeAccountService::status(const RecordedRequest &r)
{
    const QString mobile = jsonBody(r).value(QStringLiteral("mobile")).toString();
    QMutexLocker lock(&m_mutex);
    if (!m_accounts.contains(mobile))
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    // The data is the bare number, for instance 3, not an object.
    return ok(m_accounts.value(mobile).status);
}

FakeResponse FakeAccountService::userInfo(const RecordedRequest &)
{
    const QString mobile = m_op.mobile();
    QMutexLocker lock(&m_mutex);
    // The current account may have been deleted, or never put in the table, since the operator
    // keeps its mobile separately.
    if (!m_accounts.contains(mobile))
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    const FakeAccount a = m_accounts.value(mobile);
    // Go by the value, not the member's name: isMaster is 0 for an account with no main account
    // above it and 1 for a sub-account. createTime is a number here, while subAccounts() sends it
    // as text.
    QJsonObject user{{QStringLiteral("mobile"), a.mobile},
                     {QStringLiteral("status"), a.status},
                     {QStringLiteral("userName"), a.userName},
                     {QStringLiteral("createTime"), double(a.createTime)},
                     {QStringLiteral("isMaster"), a.masterMobile.isEmpty() ? 0 : 1}};
    // Left out when unset, so a client can tell "no such member" from a value of 0.
    if (a.oldFamily)
        user.insert(QStringLiteral("isOldFamilyAccount"), *a.oldFamily);
    if (m_cipher)
        user.insert(QStringLiteral("password"), m_cipher(a.password, a.mobile));
    return ok(QJsonObject{{QStringLiteral("forwardUrl"), m_op.baseUrl(FakeOperator::Role::Transfer)},
                          {QStringLiteral("user"), user}});
}

FakeResponse FakeAccountService::sendCode(const RecordedRequest &r)
{
    const QJsonObject body = jsonBody(r);
    const QString mobile = body.value(QStringLiteral("mobile")).toString();
    QMutexLocker lock(&m_mutex);
    // A missing purpose reads as 0 and is refused with the same 907 as an unknown mobile.
    if (!m_accounts.contains(mobile) || body.value(QStringLiteral("purpose")).toInt() != 2)
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    m_codes.insert(mobile, QString::fromLatin1(kRegisterCode));
    return ok(QJsonValue());
}

FakeResponse FakeAccountService::registerAccount(const RecordedRequest &r)
{
    const QJsonObject body = jsonBody(r);
    const QString mobile = body.value(QStringLiteral("mobile")).toString();
    QMutexLocker lock(&m_mutex);
    if (!m_accounts.contains(mobile))
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    // A reference into the hash, so the assignments below change the stored row. It stays valid
    // because the lock is held and nothing is inserted into or removed from m_accounts meanwhile.
    FakeAccount &account = m_accounts[mobile];
    // Only status 1 can be activated. Success sets 3, so a repeated activation is answered 920.
    if (account.status != 1)
        return FakeResponse::envelope(920, "null", QStringLiteral("已激活"));
    // The contains() test is not redundant: without a stored code value() is empty, and a request
    // with no code would compare equal to it.
    if (!m_codes.contains(mobile) || body.value(QStringLiteral("code")).toString() != m_codes.value(mobile))
        return FakeResponse::envelope(930, "null", QStringLiteral("验证码错误"));
    const QString password = decrypt(mobile, body.value(QStringLiteral("password")).toString());
    // Also catches a failed decryption, whose empty text has size 0. Seven characters are refused,
    // eight pass.
    if (password.size() < 8)
        return FakeResponse::envelope(931, "null", QStringLiteral("密码不符合规则"));
    account.password = password;
    account.status = 3;
    // The code is used up only on success, so after a refused password the client can try again
    // with the same one.
    m_codes.remove(mobile);
    return ok(QJsonValue());
}

FakeResponse FakeAccountService::subAccounts(const RecordedRequest &)
{
    const QString master = m_op.mobile();
    QMutexLocker lock(&m_mutex);
    QJsonArray list;
    // The order follows the hash, so tests must not rely on it. The const view keeps the loop from
    // detaching the container.
    for (const FakeAccount &a : std::as_const(m_accounts)) {
        if (a.masterMobile == master)
            list.append(QJsonObject{{QStringLiteral("masterMobile"), master},
                                    {QStringLiteral("mobile"), a.mobile},
                                    {QStringLiteral("isMaster"), 1},
                                    {QStringLiteral("userNote"), a.userNote},
                                    // The remark is the sub-account's name as the main account sees it.
                                    {QStringLiteral("userName"), a.userNote.isEmpty() ? a.userName : a.userNote},
                                    {QStringLiteral("createTime"), QString::number(a.createTime)}});
    }
    return ok(list);
}

FakeResponse FakeAccountService::addSubAccount(const RecordedRequest &r)
{
    const QJsonObject body = jsonBody(r);
    const QString mobile = body.value(QStringLiteral("mobile")).toString();
    const QString master = m_op.mobile();
    QMutexLocker lock(&m_mutex);
    // Comes before the code check, so an existing mobile gets 920 whatever code was sent, and its
    // stored code is kept.
    if (m_accounts.contains(mobile))
        return FakeResponse::envelope(920, "null", QStringLiteral("账号已存在"));
    if (!m_codes.contains(mobile) || body.value(QStringLiteral("code")).toString() != m_codes.value(mobile))
        return FakeResponse::envelope(930, "null", QStringLiteral("验证码错误"));
    // Fields not set below keep their defaults: status 3, so the sub-account can sign in without
    // activation, the default area number and no features.
    FakeAccount a;
    a.mobile = mobile;
    a.password = decrypt(mobile, body.value(QStringLiteral("password")).toString());
    a.masterMobile = master;
    a.userNote = body.value(QStringLiteral("userNote")).toString();
    a.preCapacity = body.value(QStringLiteral("preCapacity")).toInteger();
    // Taken before the insert, so with the demo account alone in the table the first sub-account
    // gets 1700000000001.
    a.createTime = 1700000000000 + m_accounts.size();
    m_accounts.insert(mobile, a);
    m_codes.remove(mobile);
    return ok(QJsonValue());
}

FakeResponse FakeAccountService::editSubAccount(const RecordedRequest &r)
{
    const QJsonObject body = jsonBody(r);
    QMutexLocker lock(&m_mutex);
    auto it = m_accounts.find(body.value(QStringLiteral("mobile")).toString());
    if (it == m_accounts.end())
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    // Only members present in the body change, so a client can send one without resetting the
    // other. An empty userNote does count as present: it clears the remark, and the list shows the
    // userName again.
    if (body.contains(QStringLiteral("preCapacity")))
        it->preCapacity = body.value(QStringLiteral("preCapacity")).toInteger();
    if (body.contains(QStringLiteral("userNote")))
        it->userNote = body.value(QStringLiteral("userNote")).toString();
    return ok(QJsonValue());
}

FakeResponse FakeAccountService::deleteSubAccount(const RecordedRequest &r)
{
    const QString mobile = formField(r, QStringLiteral("mobile"));
    const QString asker = m_op.mobile();
    QMutexLocker lock(&m_mutex);
    // A main account gets the same answer as an unknown mobile. It also ensures that the
    // comparison with the asker below never sees an empty masterMobile.
    if (!m_accounts.contains(mobile) || m_accounts.value(mobile).masterMobile.isEmpty())
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    // Only the main account the sub-account belongs to may delete it.
    if (m_accounts.value(mobile).masterMobile != asker)
        return FakeResponse::envelope(500, "null", QStringLiteral("无权注销该账号"));
    // Only the row goes. An authorisation code for this mobile stays stored, but byCode() refuses
    // it while there is no account.
    m_accounts.remove(mobile);
    return ok(QJsonValue());
}

FakeResponse FakeAccountService::editUserInfo(const RecordedRequest &r)
{
    const QString mobile = m_op.mobile();
    QMutexLocker lock(&m_mutex);
    if (!m_accounts.contains(mobile))
        return FakeResponse::envelope(907, "null", QStringLiteral("用户未注册"));
    // The check above has to stay in front: indexing an unknown mobile would silently create a
    // row. A body without userName sets an empty name.
    m_accounts[mobile].userName = jsonBody(r).value(QStringLiteral("userName")).toString();
    return ok(QJsonValue());
}

}  // namespace testsupport
