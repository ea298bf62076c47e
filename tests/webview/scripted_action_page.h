#pragma once

#include <jsbridge/action_ex.h>
#include <login/repository/login_state.h>

#include <QCoroTimer>
#include <QTimer>

// A page for the script actions that answers as scripted and records what it was asked, always
// later on the event loop, as a real page answers.
class ScriptedActionPage : public ActionEx
{
public:
    std::optional<bool> toastAnswer = true;
    std::optional<QList<NasFile>> nasPick;
    QList<platform::PlatformFile> localPick;
    QPointer<LoginState> user;

    struct Toast
    {
        QString msg;
        std::optional<quint32> background;
        std::optional<int> duration;
        std::optional<ToastGravity> gravity;
        std::optional<quint32> text;
    };
    QList<Toast> toasts;
    QList<int> limits;

    QCoro::Task<std::optional<bool>> showToast(QString msg, std::optional<quint32> backgroundColor,
                                               std::optional<int> duration, std::optional<ToastGravity> gravity,
                                               std::optional<quint32> textColor) override
    {
        toasts.append({msg, backgroundColor, duration, gravity, textColor});
        const std::optional<bool> answer = toastAnswer;
        co_await nextTurn();
        co_return answer;
    }

    QCoro::Task<std::optional<QList<NasFile>>> openImageSelector(ImageSelectOpts opts) override
    {
        limits.append(opts.maxLimit);
        const auto answer = nasPick;
        co_await nextTurn();
        co_return answer;
    }

    QCoro::Task<QList<platform::PlatformFile>> openLocalImageSelector(ImageSelectOpts opts) override
    {
        limits.append(opts.maxLimit);
        const auto answer = localPick;
        co_await nextTurn();
        co_return answer;
    }

    QPointer<LoginState> login() const override { return user; }

private:
    static QCoro::Task<void> nextTurn()
    {
        QTimer tick;
        tick.setSingleShot(true);
        tick.start(0);
        co_await tick;
    }
};
