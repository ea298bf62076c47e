/*
 * Decodes listing answers into file entries and holds the replaceable console printer used while
 * doing so. A list, or its JSON text, is walked element by element; an element either becomes an
 * entry, is dropped, or fails the whole list, depending on what is wrong with it. Names that are
 * not a single path segment are marked during decoding, and the size lookup checks that mark
 * before it touches the file system.
 */
#include "core/pelvarin/wx_file_entity.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cstdio>

namespace {

// The stack is printed only together with an error; given a stack and an empty error, the line
// holds the message alone.
void consoleWxPrint(const QString &msg, const QString &error, const QString &stack)
{
    QString line = QStringLiteral("WXFilePlugin::Flutter >>> ") + msg;
    if (!error.isEmpty())
        line += QStringLiteral(", with Error: ") + error + QStringLiteral(", stack: ") + stack;
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

// Never null: it starts with the console printer and setWxPrint puts that back for a null
// argument, so wxPrint can call it unchecked.
WxPrint s_wxPrint = consoleWxPrint;

// Decoded JSON may hold whole numbers as doubles, so a double passes when the round trip through
// qint64 leaves it unchanged: 2.0 passes, 2.5 does not.
bool isIntegral(const QVariant &value)
{
    switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Long:
        case QMetaType::ULong:
            return true;
        case QMetaType::Double: {
            const double d = value.toDouble();
            return d == double(qint64(d));
        }
        default:
            return false;
    }
}

// A JSON text decoded to a variant; none with the error when it does not decode.
std::optional<QVariant> decodeWxJson(const QVariant &value, QString *error)
{
    // The parser accepts an object or an array at the top level, so empty text or a bare number is
    // an error here.
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("FormatException: ") + parse.errorString();
        return std::nullopt;
    }
    return document.toVariant();
}

}  // namespace

// Works on views, so the arguments are not changed. "a/" and "/b" give "a/b", "a//" and "b" give
// "a//b", and an empty folder with "b" gives "/b".
QString composeFilePath(const QString &folder, const QString &name)
{
    QStringView left(folder);
    QStringView right(name);
    if (left.endsWith(QLatin1Char('/')))
        left.chop(1);
    if (right.startsWith(QLatin1Char('/')))
        right = right.mid(1);
    return left.toString() + QLatin1Char('/') + right.toString();
}

WXFileEntity::WXFileEntity(QString path, QString name, FileType type)
    : m_path(std::move(path)), m_name(std::move(name)), m_type(type)
{
}

std::optional<WXFileEntity::FileType> WXFileEntity::fromIndex(std::optional<qint64> index)
{
    // The bounds keep the cast below, and the name table in toString(FileType), within the four
    // kinds.
    if (!index || *index < 0 || *index > 3)
        return std::nullopt;
    return FileType(*index);
}

QString WXFileEntity::toString(FileType type)
{
    // Indexed by the enum's number, so the order must follow FileType.
    static const char *const names[] = {"image", "video", "document", "other"};
    return QStringLiteral("FileType.") + QLatin1String(names[int(type)]);
}

// Has three outcomes that fromData treats differently: none, the empty entity for a map lacking
// usable values, and a filled entity. The kinds of the members are checked before their contents,
// so a map with an empty path and a textual type fails instead of being dropped.
std::optional<WXFileEntity> WXFileEntity::mapper(const QVariant &value, QString *error)
{
    QVariant decoded = value;
    if (value.typeId() == QMetaType::QString) {
        const std::optional<QVariant> json = decodeWxJson(value, error);
        if (!json)
            return std::nullopt;
        decoded = *json;
        if (decoded.typeId() != QMetaType::QVariantMap) {
            if (error)
                *error = QStringLiteral("TypeError: an entry is not a map");
            return std::nullopt;
        }
    }
    // A value that is neither text nor a map gives none without setting the error.
    if (decoded.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = decoded.toMap();
    const QVariant path = map.value(QStringLiteral("path"));
    const QVariant name = map.value(QStringLiteral("name"));
    const QVariant type = map.value(QStringLiteral("type"));
    const QVariant modified = map.value(QStringLiteral("modified"));
    const auto wrongKind = [&](const QString &key) {
        if (error)
            *error = QStringLiteral("TypeError: \"%1\" has the wrong kind").arg(key);
        return std::nullopt;
    };
    // A missing or null member passes these checks and counts as absent; only a present value of
    // another kind fails. So "type": null leads to the empty entity, while "type": "2" is an
    // error.
    if (path.isValid() && !path.isNull() && path.typeId() != QMetaType::QString)
        return wrongKind(QStringLiteral("path"));
    if (name.isValid() && !name.isNull() && name.typeId() != QMetaType::QString)
        return wrongKind(QStringLiteral("name"));
    if (type.isValid() && !type.isNull() && !isIntegral(type))
        return wrongKind(QStringLiteral("type"));
    // "modified" is checked for its kind but not kept in the entity.
    if (modified.isValid() && !modified.isNull() && !isIntegral(modified))
        return wrongKind(QStringLiteral("modified"));
    const std::optional<FileType> kind =
        fromIndex(type.isValid() && !type.isNull() ? std::optional<qint64>(type.toLongLong()) : std::nullopt);
    // An unknown number lands here too: type 7 has the right kind, but fromIndex gives none, so
    // the entry is dropped.
    if (path.toString().isEmpty() || name.toString().isEmpty() || !kind)
        return WXFileEntity();
    WXFileEntity entity(path.toString(), name.toString(), *kind);
    // The entity is still returned with its name, so a refused file stays in the list and can be
    // reported.
    entity.m_nameRefused = !isOneSegment(entity.m_name);
    return entity;
}

// Compares whole names for the dots, so "..a" passes while ".." does not.
bool WXFileEntity::isOneSegment(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(u'\0'));
}

std::optional<QList<WXFileEntity>> WXFileEntity::fromData(const QVariant &value, QString *error)
{
    QVariant decoded = value;
    if (value.typeId() == QMetaType::QString) {
        const std::optional<QVariant> json = decodeWxJson(value, error);
        if (!json)
            return std::nullopt;
        decoded = *json;
        if (decoded.typeId() != QMetaType::QVariantList) {
            if (error)
                *error = QStringLiteral("TypeError: \"data\" is not a list");
            return std::nullopt;
        }
    }
    QList<WXFileEntity> entries;
    // A value that is neither text nor a list, a missing one included, gives an empty list and no
    // error. The same mistake inside JSON text fails above.
    if (decoded.typeId() != QMetaType::QVariantList)
        return entries;
    for (const QVariant &element : decoded.toList()) {
        if (element.isNull())
            continue;
        const std::optional<WXFileEntity> entity = mapper(element, error);
        if (!entity) {
            // A text that is no entry, or a member of the wrong kind, fails the whole reading.
            if (element.typeId() == QMetaType::QString || element.typeId() == QMetaType::QVariantMap)
                return std::nullopt;
            // Reached for elements such as a bare number: they are skipped and the rest of the
            // list is still read.
            continue;
        }
        if (!entity->isEmpty())
            entries.append(*entity);
    }
    return entries;
}

// Returns -1 on failure and leaves m_size at the last size read. A refused name returns before the
// path is composed or anything is printed.
qint64 WXFileEntity::realSize()
{
    if (m_nameRefused)
        return -1;
    const QFileInfo info(intactPath());
    if (!info.exists() || !info.isFile() || !info.isReadable()) {
        wxPrint(QStringLiteral("getRealSize failure "),
                QStringLiteral("FileSystemException: cannot read ") + intactPath(), QString());
        return -1;
    }
    m_size = info.size();
    return m_size;
}

QString WXFileEntity::toString() const
{
    return QStringLiteral("WXFile(type: %1, path: %2, name: %3)").arg(toString(m_type), m_path, m_name);
}

void wxPrint(const QString &msg, const QString &error, const QString &stack)
{
    s_wxPrint(msg, error, stack);
}

void setWxPrint(WxPrint print)
{
    s_wxPrint = print ? print : consoleWxPrint;
}
