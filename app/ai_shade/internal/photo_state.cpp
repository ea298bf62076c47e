/*
 * Gives each photo state its fixed text through a switch without a default, so a compiler that
 * warns about unhandled enumerators can point out a new state.
 */
#include "ai_shade/internal/photo_state.h"

QString photoStateText(PhotoState state)
{
    switch (state) {
        case PhotoState::init:
            return QStringLiteral("PhotoState.init");
        case PhotoState::thumbLoad:
            return QStringLiteral("PhotoState.thumbLoad");
        case PhotoState::originLoad:
            return QStringLiteral("PhotoState.originLoad");
        case PhotoState::error:
            return QStringLiteral("PhotoState.error");
        case PhotoState::success:
            return QStringLiteral("PhotoState.success");
        case PhotoState::memoryLoad:
            return QStringLiteral("PhotoState.memoryLoad");
        case PhotoState::memorySuccess:
            return QStringLiteral("PhotoState.memorySuccess");
    }
    // Reached only by a value outside the enumerators, such as 9 cast to PhotoState.
    return QStringLiteral("PhotoState.init");
}
