#pragma once

#include "tests/support/fake_http_server.h"

#include <QByteArray>
#include <QString>

#include <mutex>
#include <optional>

namespace testsupport {

/**
 * The NAS-side album-backup folder on the control server: "/nas/photo/getSyncConfig" answers
 * {"code": 200, "data": {"path": <folder>}} ({} as data while none is set) and
 * "/nas/photo/editSyncConfig" takes {"path": "/..."}. Strict: a request without the file-operation
 * token, a get with a body, or an edit whose body is not exactly {"path": absolute text} is
 * answered 400 and changes nothing. Handlers run on server threads; one mutex guards the state.
 */
class FakePhotoSyncConfig
{
public:
    static inline const QString kGetPath = QStringLiteral("/nas/photo/getSyncConfig");
    static inline const QString kEditPath = QStringLiteral("/nas/photo/editSyncConfig");

    FakePhotoSyncConfig() = default;
    ~FakePhotoSyncConfig();

    void install(FakeHttpServer &control, const QString &prefix = {});

    std::optional<QString> folder() const;
    void setFolder(std::optional<QString> folder);
    // Answers the next gets with exactly this data JSON (for example an object without "path").
    void setGetData(std::optional<QByteArray> dataJson);
    // Refuses edits with this code (0: accepts).
    void setEditRefusal(int code);
    int getCount() const;
    int editCount() const;

private:
    FakeResponse handleGet(const RecordedRequest &request);
    FakeResponse handleEdit(const RecordedRequest &request);

    mutable std::mutex m_mutex;
    std::optional<QString> m_folder;
    std::optional<QByteArray> m_getData;
    int m_editRefusal = 0;
    int m_gets = 0;
    int m_edits = 0;
    // Its handlers on the servers it was installed on; closed first thing in the destructor, so
    // none runs while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
