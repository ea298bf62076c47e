#pragma once

#include "clone_data/entity/clone_file_model.h"

#include <QList>
#include <QVariantMap>

#include <optional>

// The decoded answer of the copy-record query: every record, and the same split into those in
// progress (waiting or copying) and the finished ones, each in the answer's order.
struct FetchCloneFileRecordsResponse
{
    QList<CloneFileModel> allData;
    QList<CloneFileModel> inProcessData;
    QList<CloneFileModel> finishedData;

    // None with the reason in error when "total" is not an integer, "list" not a list, or any
    // element not a valid record: one bad record rejects the whole answer.
    static std::optional<FetchCloneFileRecordsResponse> fromJson(const QVariantMap &data, QString *error = nullptr);
};
