#pragma once

#include <http/request_scope.h>

#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QString>

/**
 * Loads the home module's pictures given by address (avatars, notice covers): only http and https
 * addresses, through the network; anything else fails at once (an address from a server never
 * reads a local file).
 * Bytes are decoded off the UI thread at the size asked for and kept in the image cache, so a
 * picture painted again costs nothing. loaded() follows every request once, true or false.
 * Not named NetworkImageLoader: the gallery's loader of that name lives in the same process, and
 * two classes of one name bind each other's inline members at run time.
 */
class HomeImageLoader : public QObject
{
    Q_OBJECT
public:
    enum class Status { none, loading, loaded, failed };

    static HomeImageLoader &instance();

    Status status(const QString &url, QSize pixelSize) const;
    // The decoded picture; null unless loaded.
    QImage image(const QString &url, QSize pixelSize) const;
    // Starts loading unless it is loaded, failed or under way.
    void request(const QString &url, QSize pixelSize);

signals:
    void loaded(const QString &url, bool ok);

private:
    HomeImageLoader();
    static QString keyOf(const QString &url, QSize pixelSize);
    void decode(QString url, QSize pixelSize, QByteArray bytes);
    void finish(const QString &url, QSize pixelSize, const QImage &image);

    QSet<QString> m_loading;
    QSet<QString> m_failed;
    // The loads under way; last, so it goes first.
    RequestScope m_scope;
};
