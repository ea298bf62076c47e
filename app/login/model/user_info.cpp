/*
 * Reads user records from maps or JSON texts, writes them back, and converts their passwords
 * between clear and stored form. Single records and ordinary list entries end in the strict
 * fromJson(), where one field of a wrong type rejects the record; sub-account entries go through
 * AccountFromServer instead. The stored password is Base64 over a Triple-DES cipher text, and the
 * clear one is worked out on demand and cached in the record.
 */
#include "login/model/user_info.h"

#include "login/internal/model/account_from_server.h"

#include <QJsonDocument>

#include <openssl/evp.h>

namespace {
// Triple-DES (ECB, PKCS7) under the first 24 bytes of the key text, zero-padded.
QByteArray desCrypt(const QByteArray &input, const QString &keyText, bool encrypt)
{
    // The cipher reads exactly 24 bytes of key. Cutting first keeps the padding length below from
    // going negative: a 19-byte key gets 5 zero bytes, a 30-byte key loses its last 6.
    QByteArray key = keyText.toUtf8().left(24);
    key.append(QByteArray(24 - key.size(), '\0'));
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return {};
    // Padding adds at most one 8-byte block, so 16 spare bytes are enough: 10 bytes in become 16
    // out, and 16 become 24.
    QByteArray out(input.size() + 16, Qt::Uninitialized);
    int len = 0;
    int total = 0;
    bool ok =
        EVP_CipherInit_ex(ctx, EVP_des_ede3_ecb(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                          nullptr, encrypt ? 1 : 0) == 1;
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out.data()), &len,
                                reinterpret_cast<const unsigned char *>(input.constData()), int(input.size())) == 1;
    // Saved before the final call, which writes its last block behind these bytes and overwrites
    // len with that block's size.
    total = len;
    // When decrypting, this step checks the padding. A wrong key usually fails here, and the
    // caller then gets an empty result instead of garbage.
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out.data()) + total, &len) == 1;
    total += len;
    // Reached on failure too, since the failed steps only clear ok; returning earlier would leak
    // the context.
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return {};
    out.resize(total);
    return out;
}
}  // namespace

Decoded<UserInfo> UserInfo::fromJson(const QVariantMap &json)
{
    JsonFields f(json);
    UserInfo u;
    u.mobile = f.optString(QStringLiteral("mobile"));
    u.password = f.optString(QStringLiteral("password"));
    u.createTime = f.optInt(QStringLiteral("createTime"));
    u.updateTime = f.optInt(QStringLiteral("updateTime"));
    if (const auto s = f.optInt(QStringLiteral("status")))
        u.status = int(*s);
    u.bizopen = f.optBool(QStringLiteral("bizopen"));
    u.master = f.optBool(QStringLiteral("master"));
    u.bizId = f.optString(QStringLiteral("bizId"));
    u.account = f.optString(QStringLiteral("account"));
    u.capacity = f.optInt(QStringLiteral("capacity"));
    u.province = f.optInt(QStringLiteral("province"));
    u.city = f.optInt(QStringLiteral("city"));
    // Read past the field reader because the code may come as a number or a text: 500000 and
    // "500000" both give "500000". Another type gives none and does not fail the record.
    u.regionCode = safetyToString(json.value(QStringLiteral("regionCode")));
    u.regionCodeName = f.optString(QStringLiteral("regionCodeName"));
    u.userName = f.optString(QStringLiteral("userName"));
    u.isMaster = int(f.optInt(QStringLiteral("isMaster")).value_or(0));
    if (const auto old = f.optInt(QStringLiteral("isOldFamilyAccount")))
        u.isOldFamilyAccount = int(*old);
    // Checked once after all reads; a record with any recorded error is given up whole, with the
    // first error as its reason.
    if (!f.ok())
        return Decoded<UserInfo>::failure(f.error());
    return {u, {}};
}

// Writes unset members as invalid variants and the password in its stored form. The decrypted copy
// is left out on purpose of secrecy and must not be added here.
QVariantMap UserInfo::toJson() const
{
    QVariantMap m;
    auto put = [&m](const char *key, const auto &value) {
        // Tests whether the optional is set, not what it holds, so a bizopen of false is written
        // as false and not as null.
        m.insert(QString::fromLatin1(key), value ? QVariant(*value) : QVariant());
    };
    put("mobile", mobile);
    put("createTime", createTime);
    put("updateTime", updateTime);
    put("bizopen", bizopen);
    put("status", status);
    put("bizId", bizId);
    put("account", account);
    put("capacity", capacity);
    put("regionCode", regionCode);
    put("province", province);
    put("city", city);
    put("master", master);
    put("password", password);
    put("userName", userName);
    m.insert(QStringLiteral("isMaster"), isMaster);
    put("regionCodeName", regionCodeName);
    put("isOldFamilyAccount", isOldFamilyAccount);
    return m;
}

std::optional<QString> UserInfo::safetyToString(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (const auto n = JsonFields::asInt(value))
        return QString::number(*n);
    return std::nullopt;
}

// Text that is not valid JSON decodes to an invalid variant and so fails the map check. The reason
// for a rejected record is dropped here; call fromJson() when it is needed.
std::optional<UserInfo> UserInfo::parseFromJson(const QVariant &value)
{
    QVariant v = value;
    if (v.typeId() == QMetaType::QString)
        v = QJsonDocument::fromJson(v.toString().toUtf8()).toVariant();
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return fromJson(v.toMap()).value;
}

QList<UserInfo> UserInfo::parseListFromJson(const QVariant &value, bool fromSubAccountList)
{
    QVariant v = value;
    if (v.typeId() == QMetaType::QString)
        v = QJsonDocument::fromJson(v.toString().toUtf8()).toVariant();
    if (v.typeId() != QMetaType::QVariantList)
        return {};
    QList<UserInfo> out;
    for (const QVariant &entry : v.toList()) {
        // The two kinds of entry have different layouts, so the flag must match the list's source.
        // An ordinary entry may itself be a JSON text, as parseFromJson() decodes it.
        std::optional<UserInfo> info =
            fromSubAccountList ? AccountFromServer::fromJson(entry).mapToUserInfo() : parseFromJson(entry);
        if (info)
            out.append(*info);
    }
    return out;
}

// For decryptedPwd() to read the result back, keyText must be the same mobile and suffix joined in
// that order. A failed encryption gives an empty text.
QString UserInfo::encryptPassword(const QString &clear, const QString &keyText)
{
    return QString::fromLatin1(desCrypt(clear.toUtf8(), keyText, true).toBase64());
}

// The first answer is kept whatever it was, so "" after a failed decryption is also returned to
// later calls, without looking at their arguments.
QCoro::Task<QString> UserInfo::decryptedPwd(QString mobile, QString keySuffix)
{
    // A copy: the cache stays for the next read.
    if (decryptedPassword)
        co_return QString(*decryptedPassword);
    const QString key = mobile + keySuffix;
    const QByteArray cipher = QByteArray::fromBase64(password.value_or(QString()).toLatin1());
    // No password, or one that decodes to no bytes, skips the cipher and counts as an empty
    // password.
    const QString clear = cipher.isEmpty() ? QString() : QString::fromUtf8(desCrypt(cipher, key, false));
    decryptedPassword = clear;
    co_return clear;
}
