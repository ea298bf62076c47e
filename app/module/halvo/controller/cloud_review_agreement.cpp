/*
 * Builds the preferences key of the signed-in user's agreement and reads or writes the flag under
 * it. Both agreed() and recordAgreement() ask key() anew on each call, so a change of account
 * takes effect at once.
 */
#include "module/halvo/controller/cloud_review_agreement.h"

#include <module/auth/repository/area_lbs_manager.h>
#include <module/auth/repository/auth_repository.h>

#include <platform/preferences_store.h>

namespace {

// Keeps letters and digits; anything else becomes "_", so an id can never reach into another key.
QString agreementKeyPart(const QString &id)
{
    QString out;
    for (const QChar c : id) out += (c.isLetterOrNumber() && c.unicode() < 128) ? c : QLatin1Char('_');
    return out;
}

}  // namespace

std::optional<QString> CloudReviewAgreement::key()
{
    const QString mobile = AuthRepository::instance().signedInMobile();
    if (mobile.isEmpty())
        return std::nullopt;
    // A missing area leaves its part empty but keeps both separators: mobile 123 then gives the
    // prefix followed by "__123".
    const QString area = AreaLbsManager::instance().areaNo.value_or(QString());
    return QString::fromLatin1(kKeyPrefix) + QLatin1Char('_') + agreementKeyPart(area) + QLatin1Char('_') +
           agreementKeyPart(mobile);
}

bool CloudReviewAgreement::agreed()
{
    const std::optional<QString> k = key();
    return k && platform::PreferencesStore::instance().getBool(*k).value_or(false);
}

bool CloudReviewAgreement::recordAgreement()
{
    const std::optional<QString> k = key();
    return k && platform::PreferencesStore::instance().setBool(*k, true);
}
