#pragma once

#include <http/request_scope.h>

#include <QCoroTask>
#include <QString>

#include <optional>

// The kind of transfer a caller is about to start.
enum class TaskType { download = 0, upload = 1, saveLocal = 2 };
// Which kinds of transfer a network check found concerned.
enum class BlockedType { empty = 0, only_download = 1, only_upload = 2, only_saveLocal = 3, mixed = 4 };
// The answer to the mobile-data question; stored by position.
enum class PromptAction { resumeOnce = 0, denied = 1, resumeAlways = 2 };

// "下载", "上传", "保存", "传输", "" for empty.
QString kindWord(BlockedType type);
QString toString(PromptAction action);  // "PromptAction.resumeOnce"

/**
 * The user's stored answer to the mobile-data question, under "local_mobile_prompt_action". Loads
 * on first use without blocking; until then, and for a stored number that is no answer, the
 * answer reads as denied. A fresh install stores denied. UI thread only.
 */
class MobilePromptActionStore
{
public:
    static MobilePromptActionStore &instance();

    PromptAction current() const;
    // Replaces the answer (none stores denied) and writes it.
    QCoro::Task<> setPromptAction(std::optional<PromptAction> action);
    // Completes once the stored answer has been read.
    QCoro::Task<> ready();

    // Forgets the answer in memory and loads again (tests).
    void reloadForTest();

    static inline const QString kPromptActionKey = QStringLiteral("local_mobile_prompt_action");

private:
    MobilePromptActionStore();
    QCoro::Task<> init();
    QCoro::Task<> syncData(std::optional<PromptAction> action);

    std::optional<PromptAction> m_action;
    bool m_loaded = false;
    quint64 m_generation = 0;
    RequestScope m_work;
};
