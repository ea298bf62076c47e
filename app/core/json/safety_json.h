#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// Tolerant readers for values that may arrive decoded, as JSON text, or as anything else.
// None of them throws; a value that cannot be read gives none.

// A map (copied, text keys), or the JSON text of one, read again after decoding.
std::optional<QVariantMap> safetyParseMap(const QVariant &value);
// A list (copied), or the JSON text of one, read again after decoding.
std::optional<QVariantList> safetyParseList(const QVariant &value);
// The decoded JSON value (any JSON value, scalars included); none and one log line when the
// text is not JSON.
std::optional<QVariant> safetyDecode(const QString &text);
