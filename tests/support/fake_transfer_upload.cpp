/*
 * Stores multipart uploads as files under a local NAS root, writing each body at the offset it
 * names. A request must hold an upload token matching its target path before the form is checked
 * and the disk touched. A canned "device full" answer is available separately.
 */
#include "tests/support/fake_transfer_upload.h"

#include <kit/path_join.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace testsupport {

namespace {
// Gives the first part of that name; a missing part and an empty one look the same to the caller.
QString field(const RecordedRequest &request, const QString &name)
{
    for (const MultipartPart &part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.content);
    }
    return {};
}

FakeResponse upload(const RecordedRequest &request, const QString &root)
{
    const QString name = field(request, QStringLiteral("fileName"));
    const QString directory = field(request, QStringLiteral("directory"));
    // A missing or non-numeric offset becomes 0, so the content goes to the start of the file.
    const qint64 offset = field(request, QStringLiteral("offset")).toLongLong();
    QString finalName = name;
    // Six characters is the length of ".crash": "a.jpg.crash" becomes "a.jpg".
    if (finalName.endsWith(QLatin1String(".crash")))
        finalName.chop(6);
    // A piece upload holds the token of its final name; a one-shot upload that renames its
    // ".crash" file afterwards holds the token of the name it sends.
    const QString token = request.queryValue(QStringLiteral("uploadToken"));
    if (token != FakeOperator::fileOperationTokenFor(kit::joinPath(directory, finalName)) &&
        token != FakeOperator::fileOperationTokenFor(kit::joinPath(directory, name)))
        return FakeResponse::envelope(1009, "null", QStringLiteral("upload token expired"));
    const MultipartPart *content = nullptr;
    for (const MultipartPart &part : request.parts) {
        if (part.name == QLatin1String("content"))
            content = &part;
    }
    // Cleaning resolves ".." before the prefix check: with root "/tmp/nas", directory "../x" gives
    // a path under "/tmp/x" and is refused. The slash added to the prefix also keeps out
    // "/tmp/nas2".
    const QString local = QDir::cleanPath(root + QStringLiteral("/") + directory + QStringLiteral("/") + name);
    if (!content || name.isEmpty() || name.contains(QLatin1Char('/')) || offset < 0 ||
        !local.startsWith(QDir::cleanPath(root) + QLatin1Char('/')))
        return FakeResponse::envelope(500, "null", QStringLiteral("bad request"));
    QDir().mkpath(QFileInfo(local).absolutePath());
    QFile file(local);
    // ReadWrite does not truncate, so earlier pieces survive: 4 bytes at offset 4 extend a 4-byte
    // file to 8. Rewriting a longer file keeps its old tail.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset) ||
        file.write(content->content) != content->content.size())
        return FakeResponse::envelope(500, "null", QStringLiteral("write failed"));
    return FakeResponse::envelope(200, R"({"result":"successful"})", QStringLiteral("ok"));
}
}  // namespace

void FakeTransferUpload::install(FakeOperator &op, const QString &nasRoot)
{
    op.transfer().route(QStringLiteral("POST"), kPath,
                        [nasRoot](const RecordedRequest &request) { return upload(request, nasRoot); });
}

FakeResponse FakeTransferUpload::deviceFull()
{
    // The envelope code is still 200; only the result member tells the failure.
    return FakeResponse::envelope(200, R"({"result":"fail","message":"device_full"})", QStringLiteral("ok"));
}

}  // namespace testsupport
