#pragma once

#include <QMetaType>
#include <QString>

#include <optional>

enum class InputCode { cancel, confirm, submit };

// What the input dialog reports: how it was left and the typed name.
struct InputResult
{
    InputCode code = InputCode::cancel;
    std::optional<QString> input;

    static QString codeName(InputCode code);
    // {"code":"cancel","input":null}
    QString toString() const;
    bool operator==(const InputResult &) const = default;
};

Q_DECLARE_METATYPE(InputResult)
