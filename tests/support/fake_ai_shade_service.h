#pragma once

#include "tests/support/fake_operator.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QString>

#include <optional>

namespace testsupport {

/**
 * The operator's AI colouring service on a FakeOperator's control server, a strict peer:
 * POST "/nas/ai/getSmartImage" with the body {"imgUrl": Base64 text of an image} from the signed-in
 * user (1010 otherwise). A body with other members or types, or Base64 that is not an image, is
 * 400. The answer's data is the picture coloured for real (the grey levels tinted warm), as
 * Base64 of a PNG. The scenario makes it slow, hang, fail with a code, or answer with data of
 * another kind. Thread-safe.
 */
class FakeAiShadeService
{
public:
    struct Scenario
    {
        int delayMs = 0;
        bool hang = false;  // never answers (a client time-out or cancel ends the request)
        // Non-zero: answer this code and message instead of colouring.
        int failCode = 0;
        QString failMessage;
        // Set: answer code 200 with exactly this JSON as data (a number, a map, bad Base64).
        std::optional<QByteArray> rawData;
    };

    static inline const QString kPath = QStringLiteral("/nas/ai/getSmartImage");

    explicit FakeAiShadeService(FakeOperator &op);
    ~FakeAiShadeService();

    void setScenario(const Scenario &scenario);
    // Requests that reached the service and were accepted (well-formed, from the user).
    int accepted() const;
    // The picture of the last accepted request.
    QImage lastInput() const;

    // The colouring the service applies: a warm tint of the picture's grey levels.
    static QImage colourise(const QImage &picture);

private:
    FakeResponse answer(const RecordedRequest &request);

    FakeOperator &m_op;
    mutable QMutex m_mutex;  // guards everything below
    Scenario m_scenario;
    int m_accepted = 0;
    QImage m_lastInput;
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
