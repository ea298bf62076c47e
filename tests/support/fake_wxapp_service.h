#pragma once

#include "tests/support/fake_operator.h"

#include <QMutex>
#include <QString>

namespace testsupport {

/**
 * The control server's mini-program link, "POST /nas/user/wxapp/getSchemeCode" with no body,
 * answered for the signed-in user with {"code": 200, "data": the link}. Another body is 400, a
 * request without the user's token 1010. The link can be changed or withheld (code 500).
 */
class FakeWxappService
{
public:
    static inline const QString kPath = QStringLiteral("/nas/user/wxapp/getSchemeCode");

    explicit FakeWxappService(FakeOperator &op);
    ~FakeWxappService();

    void setLink(const QString &link);
    void setRefused(bool refused);
    int requests() const;

private:
    FakeResponse answer(const RecordedRequest &r);

    FakeOperator &m_op;
    mutable QMutex m_mutex;
    QString m_link = QStringLiteral("weixin://dl/business/?t=abc123&path=pages/backup/index");
    bool m_refused = false;
    int m_requests = 0;
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
