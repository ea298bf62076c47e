#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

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
 * page was closed with. A failed existence check or creation answers false and opens nothing;
 * no message is shown here.
 */
QCoro::Task<QVariant> push2DirectDIR(DirectDirOptions options = {});
