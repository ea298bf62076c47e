#pragma once

#include "platform/platform_export.h"
#include "platform/platform_file.h"

#include <QCoroTask>
#include <QList>
#include <QLocale>
#include <QStringList>

#include <functional>
#include <optional>

namespace platform {

/**
 * The phone's file picker. Here it is Qt's own file dialog, opened without a nested event loop;
 * tests script the answer instead. A pick yields the chosen files, or none when the user
 * cancelled.
 */
class NAS_PLATFORM_EXPORT FilePicker
{
public:
    enum class Type { any, image, video, custom };

    struct Request
    {
        Type type = Type::any;
        bool allowMultiple = true;
        bool allowCompression = true;
        // Extensions without the dot; empty: any allowed by the type.
        QStringList allowedExtensions;
        // The most files one pick may return; -1: no limit.
        int maxCount = -1;
        // The language of the type filter's words: the module's, so they match its pages.
        QLocale locale = QLocale(QLocale::English);
    };

    using Script = std::function<std::optional<QList<PlatformFile>>(const Request &)>;

    static QCoro::Task<std::optional<QList<PlatformFile>>> pickFiles(Request request);
    // A scripted picker answers every pick from now on; an empty script restores the dialog.
    static void setScript(Script script);
};

}  // namespace platform
