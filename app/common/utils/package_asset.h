#pragma once

#include <QPixmap>
#include <QString>

// An image asset of the module's own package ("nimvara"), so it resolves inside any host app.
class NasAssetImage
{
public:
    static constexpr const char *kPackage = "nimvara";

    explicit NasAssetImage(QString assetName);
    const QString &assetName() const { return m_assetName; }
    // The asset's file inside the package's asset folder.
    QString path() const;
    QPixmap pixmap() const;

private:
    QString m_assetName;
};
