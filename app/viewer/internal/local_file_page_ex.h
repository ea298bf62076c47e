#pragma once

#include <QString>

#include <optional>

class QWidget;

/**
 * What the pages of files already on the phone share: their app bar (back, the title centred,
 * share of the local file with the copy-path entry) in a light or dark style, and the file name
 * of a local path. Object names: "localFileBack", "localFileTitle", "localFileShare".
 */
class LocalFilePageEx
{
public:
    enum class Style { light, dark };

    // The bar, 44 design units high, as a child of the page; the caller places it.
    static QWidget *buildCommonAppBar(QWidget *page, const QString &title, const QString &path, Style style);
    // The text after the last "/" (the whole path without one); empty for none or an empty path.
    static QString getFileName(const std::optional<QString> &path);
};
