#pragma once

#include <QCoroTask>

#include <functional>
#include <optional>

/**
 * The question whether a large transfer may use mobile data, as the delegates need it. The app's
 * network-state model answers it (it may answer at once with a choice stored earlier); until one
 * is installed nobody can say yes, so large transfers on mobile data are not started.
 */
class MobileDataQuestion
{
public:
    // What the question names.
    enum class Kind { download, upload, saveLocal };
    // The user's choice; none when the question was closed without one.
    enum class Answer { resumeOnce, denied, resumeAlways };
    using Ask = std::function<QCoro::Task<std::optional<Answer>>(Kind)>;

    static void install(Ask ask);
    // True only for an answer other than denied.
    static QCoro::Task<bool> mayUseMobileData(Kind kind);
};
