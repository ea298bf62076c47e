/*
 * Keeps one installable question about mobile data and reduces its answer to yes or no; a missing
 * question, an empty answer and denied all mean no.
 */
#include "list_kit/file_transfers.h"

namespace {
MobileDataQuestion::Ask &installed()
{
    static MobileDataQuestion::Ask ask;
    return ask;
}
}  // namespace

void MobileDataQuestion::install(Ask ask)
{
    installed() = std::move(ask);
}

QCoro::Task<bool> MobileDataQuestion::mayUseMobileData(Kind kind)
{
    // A copy, so an install() during the wait cannot destroy the function still in use.
    const Ask ask = installed();
    if (!ask)
        co_return false;
    QCoro::Task<std::optional<Answer>> asking = ask(kind);
    const std::optional<Answer> answer = co_await std::move(asking);
    co_return answer.has_value() && *answer != Answer::denied;
}
