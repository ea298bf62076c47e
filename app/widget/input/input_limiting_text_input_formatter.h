#pragma once

#include "widget/input/text_editing_value.h"

#include <functional>

/**
 * Limits a field's length in a unit the caller chooses (characters, UTF-8 bytes ...). Over the
 * limit, text is cut to the limit's number of user-perceived characters, and never in the middle
 * of an input-method composition when composition is respected.
 */
class InputLimitingTextInputFormatter
{
public:
    enum class MaxLengthEnforcement { none, enforced, truncateAfterCompositionEnds };
    using LengthFunction = std::function<int(const QString &)>;

    // A limit of -1 means no limit.
    InputLimitingTextInputFormatter(int limit, LengthFunction onTextLengthCal,
                                    MaxLengthEnforcement enforcement = defaultEnforcement());

    TextEditingValue formatEditUpdate(const TextEditingValue &oldValue, const TextEditingValue &newValue) const;
    TextEditingValue truncate(const TextEditingValue &value, int limit) const;

    // The platform's default: Android cuts at once, iOS only once a composition has ended.
    static MaxLengthEnforcement defaultEnforcement();

    int limit() const { return m_limit; }

private:
    int m_limit;
    LengthFunction m_length;
    MaxLengthEnforcement m_enforcement;
};
