#pragma once

#include "tests/support/fake_operator.h"

#include <QString>

namespace testsupport {

/**
 * The transfer server's piece upload: "POST /nasforward/file/upload?uploadToken=..." with the form
 * fields "fileName", "directory", "offset" and the file part "content". The token must be the one
 * the control server hands out for "<directory>/<name without .crash>" or for "<directory>/<name>";
 * the part is written into the NAS folder at its offset (the file is created when missing, never
 * truncated), and the answer is {"code": 200, "data": {"result": "successful"}}. A bad token is
 * 1009, a path leaving the folder 500. Faults (a failed piece, a stall, a dropped connection,
 * "device_full") are scripted on the operator's transfer role for this path.
 */
class FakeTransferUpload
{
public:
    static inline const QString kPath = QStringLiteral("/nasforward/file/upload");

    static void install(FakeOperator &op, const QString &nasRoot);
    // The answer the NAS gives when full.
    static FakeResponse deviceFull();
};

}  // namespace testsupport
