#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>

enum class FeedbackSubmitResult { empty, busy, sent, failed };

/**
 * The feedback page's rules: at most 100 user-perceived characters (an emoji of several code
 * points counts once), the counter, when the submit button is coloured, and the one send through
 * the crash-report service. A text of spaces counts as text; nothing is trimmed.
 */
class FeedbackVModel : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxCharacters = 100;
    // Hands the text to the crash-report service; true only when it arrived.
    using Sender = std::function<QCoro::Task<bool>(QString text)>;

    explicit FeedbackVModel(Sender sender, QObject *parent = nullptr);

    static int characterCount(const QString &text);
    // The first 100 user-perceived characters of the text.
    static QString limited(const QString &text);
    // "<count>/100"
    static QString counterText(const QString &text);
    static bool canSubmit(const QString &text) { return !text.isEmpty(); }

    // Sends once; a second submit while one is under way does nothing.
    QCoro::Task<FeedbackSubmitResult> submit(QString text);

private:
    Sender m_sender;
    bool m_sending = false;
};
