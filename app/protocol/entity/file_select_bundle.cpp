/*
 * Maps each picker action to fixed text through a switch without a default, so a compiler can warn
 * when a new action lacks its case.
 */
#include "protocol/entity/file_select_bundle.h"

QString toText(FileSelectAction action)
{
    switch (action) {
        case FileSelectAction::upload:
            return QStringLiteral("FileSelectAction.upload");
        case FileSelectAction::movement:
            return QStringLiteral("FileSelectAction.movement");
        case FileSelectAction::backup:
            return QStringLiteral("FileSelectAction.backup");
        case FileSelectAction::imageSelect:
            return QStringLiteral("FileSelectAction.imageSelect");
        case FileSelectAction::aiShade:
            return QStringLiteral("FileSelectAction.aiShade");
    }
    // Only a value outside the enumerators gets here and yields a null string.
    return {};
}
