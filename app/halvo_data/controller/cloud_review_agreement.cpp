/*
 * Keeps one yes flag per account in the preferences store. Reading and writing both build the name
 * through key, so they can't drift apart, and an account without a mobile gets no key, which makes
 * both return false.
 */
#include "halvo_data/controller/cloud_review_agreement.h"

#include <platform/preferences_store.h>

namespace {

// Keeps letters and digits; anything else becomes "_", so an id can never reach into another key.
QString agreementKeyPart(const QString &id)
{
    QString out;
    // For example, "+86" becomes "_86"; letters outside ASCII are replaced as well.
    for (const QChar c : id) out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return out;
}

}  // namespace

std::optional<QString> CloudReviewAgreement::key(const AccountFlags &account)
{
    if (account.mobile.isEmpty())
        return std::nullopt;
    return QString::fromLatin1(kKeyPrefix) + QLatin1Char('_') + agreementKeyPart(account.areaNo) + QLatin1Char('_') +
           agreementKeyPart(account.mobile);
}

bool CloudReviewAgreement::agreed(const AccountFlags &account)
{
    const std::optional<QString> k = key(account);
    // A flag that was never written reads as not agreed.
    return k && platform::PreferencesStore::instance().getBool(*k).value_or(false);
}

bool CloudReviewAgreement::recordAgreement(const AccountFlags &account)
{
    const std::optional<QString> k = key(account);
    return k && platform::PreferencesStore::instance().setBool(*k, true);
}
