#pragma once

#include <QString>

#include <algorithm>

// A range of UTF-16 offsets; (-1, -1) is the invalid (absent) range.
struct TextRange
{
    int start = -1;
    int end = -1;

    bool isValid() const { return start >= 0 && end >= 0; }
    bool isCollapsed() const { return start == end; }
    bool operator==(const TextRange &) const = default;
};

// A selection keeps its direction: the base is where it was anchored, the extent where it ends.
struct TextSelection
{
    int baseOffset = -1;
    int extentOffset = -1;

    static TextSelection collapsed(int offset) { return {offset, offset}; }
    int start() const { return std::min(baseOffset, extentOffset); }
    int end() const { return std::max(baseOffset, extentOffset); }
    bool isValid() const { return start() >= 0 && end() >= 0; }
    bool isCollapsed() const { return baseOffset == extentOffset; }
    bool operator==(const TextSelection &) const = default;
};

// The text of an editable field with its selection and input-method composing range.
struct TextEditingValue
{
    QString text;
    TextSelection selection;
    TextRange composing;

    bool operator==(const TextEditingValue &) const = default;
};
