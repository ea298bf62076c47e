#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

// The outcome of opening a local file; message is what the user is shown.
struct FileOpenResult
{
    int code = 0;
    QString message;

    static FileOpenResult opened() { return {0, QStringLiteral("文件打开成功")}; }
    static FileOpenResult notExist() { return {1000, QStringLiteral("本地文件不存在")}; }
    static FileOpenResult noPermission() { return {1001, QStringLiteral("文件读取权限未授予")}; }
    static FileOpenResult unsupported() { return {1002, QStringLiteral("暂不支持该类文件的预览哦")}; }
    static FileOpenResult emptyName() { return {1003, QStringLiteral("文件名不能为空")}; }
};

/**
 * Opens a file that lies on the phone (a finished download, the local side of an upload) in the
 * viewer of its type. Every failure is both answered and shown as a toast; a video goes to the
 * host app to play and answers nothing.
 */
class FileOpenDelegate
{
public:
    static FileOpenDelegate &instance();

    QCoro::Task<std::optional<FileOpenResult>> openLocalFile(QString fileName, QString filePath);

private:
    FileOpenDelegate() = default;
};
