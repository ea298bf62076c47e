#pragma once

#include "jsbridge/internal/native_toast_req.h"
#include <protocol/entity/file_select_bundle.h>
#include <protocol/entity/nas_file.h>

#include <platform/platform_file.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <optional>

/**
 * What a page hosting web content offers the script actions: a toast and the two image pickers.
 * Each answers later on the event loop; a page that goes away while asked answers as cancelled.
 */
class ActionEx
{
public:
    virtual ~ActionEx() = default;

    // Whether the toast was shown; none when the page could not say.
    virtual QCoro::Task<std::optional<bool>> showToast(QString msg, std::optional<quint32> backgroundColor,
                                                       std::optional<int> duration, std::optional<ToastGravity> gravity,
                                                       std::optional<quint32> textColor) = 0;
    // The NAS images picked, in picking order; none when the user left the picker.
    virtual QCoro::Task<std::optional<QList<NasFile>>> openImageSelector(ImageSelectOpts opts) = 0;
    // The phone images picked; empty when nothing was picked or access was refused.
    virtual QCoro::Task<QList<platform::PlatformFile>> openLocalImageSelector(ImageSelectOpts opts) = 0;
    // The user the page was opened for, whose NAS addresses the actions answer; none answers none.
    virtual QPointer<LoginState> login() const = 0;
};

// Holds the page an action reaches, while one is bound.
class ActionExHandle
{
public:
    virtual ~ActionExHandle() = default;
    virtual ActionEx *actionEx() const = 0;
};
