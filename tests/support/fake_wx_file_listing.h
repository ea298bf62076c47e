#pragma once

#include <engine/messenger.h>

#include <QMutex>
#include <QString>
#include <QVariantList>

#include <optional>

namespace testsupport {

/**
 * A native half of "torvik.im/pelvarin" that lists chat files: "fetchWXFiles" answers with the
 * files of a folder (recursively) whose modification time lies after "start" ({"code": "200",
 * "msg", "data": [{"path", "name", "type", "modified"}]}), the type told by the extension. It is a
 * strict peer: arguments other than {"type": -1, "start": integer, "end": -1} are refused. Every
 * other method is not implemented, "initComps" gets no reply, like the real half. Knobs: another
 * code, the answer as JSON text, a raw answer.
 */
class FakeWxFileListing
{
public:
    FakeWxFileListing(engine::Messenger *messenger, QString folder);
    ~FakeWxFileListing();

    void setCode(const QString &code);
    void setAnswerAsText(bool on);
    // Answers exactly this value instead of a listing (none goes back to listing).
    void setRawAnswer(std::optional<QVariant> answer);
    // The "start" of every "fetchWXFiles" received, in order.
    QList<qint64> starts() const;

    static int typeOf(const QString &name);

private:
    void handle(const engine::MethodCall &call, const engine::Reply &reply);

    engine::Messenger *m_messenger;
    QString m_folder;
    mutable QMutex m_mutex;
    QString m_code = QStringLiteral("200");
    bool m_asText = false;
    std::optional<QVariant> m_raw;
    QList<qint64> m_starts;
};

}  // namespace testsupport
