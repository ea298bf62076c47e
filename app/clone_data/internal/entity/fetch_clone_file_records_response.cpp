/*
 * Decodes the answer to the copy-record query and sorts its records into running and finished
 * ones, rejecting the answer at the first fault.
 */
#include "clone_data/internal/entity/fetch_clone_file_records_response.h"

std::optional<FetchCloneFileRecordsResponse> FetchCloneFileRecordsResponse::fromJson(const QVariantMap &data,
                                                                                     QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // Only the type of "total" is checked; its value is neither kept nor compared with the list's
    // length.
    const int total = data.value(QStringLiteral("total")).typeId();
    if (total != QMetaType::Int && total != QMetaType::LongLong && total != QMetaType::UInt &&
        total != QMetaType::ULongLong)
        return fail(QStringLiteral("\"total\" is not an integer"));
    const QVariant list = data.value(QStringLiteral("list"));
    if (list.typeId() != QMetaType::QVariantList)
        return fail(QStringLiteral("\"list\" is not a list"));
    FetchCloneFileRecordsResponse out;
    for (const QVariant &element : list.toList()) {
        if (element.typeId() != QMetaType::QVariantMap)
            return fail(QStringLiteral("a record is not an object"));
        QString why;
        std::optional<CloneFileModel> record = CloneFileModel::fromJson(element.toMap(), &why);
        if (!record)
            return fail(why);
        // Each record is stored twice, as separate copies. Statuses 1, 3, 2, 4 give 1, 2 in
        // progress and 3, 4 finished; an unknown status also counts as finished.
        out.allData.append(*record);
        (record->inProcess() ? out.inProcessData : out.finishedData).append(*record);
    }
    return out;
}
