#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

class LoginState;

struct DirectDirOptions
{
    QString path = QStringLiteral("/");
    // Creates the folder first when it is missing (never for the root).
    bool createIfNotExist = true;
    // The entry the page scrolls to and highlights once it is listed.
    std::optional<NasFile> hlItem;
    // Lists the first page with the large page size.
    bool largePage = false;
};

/**
 * Opens the folder page ("/filelist") directly at a NAS folder and completes with the value the
 * page was closed with. The existence check and the creation go out for `login`, the user of the
 * page that asks, and for nobody once that state is gone. A failed check or creation answers false
 * and opens nothing; no message is shown here.
 */
QCoro::Task<QVariant> push2DirectDIR(QPointer<LoginState> login, DirectDirOptions options = {});
