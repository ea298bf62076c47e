#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class FileSelectNotifier;
class NasFile;
class RowThumbnails;

/**
 * Paints one row of the folder picker: the entry's thumbnail (loaded for visible rows only) or icon, its name cut with
 * "…" within 260w, its time below it and, when picking images, the check box of a file. A picked image's row is tinted
 * blue; in backup mode the current backup folder is grey. Rows are painted, so only visible rows
 * cost anything.
 */
class FileSelectItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // greyName: the backup folder that cannot be chosen again ("" for none).
    FileSelectItemDelegate(FileSelectNotifier *vmodel, QString greyName, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Geometry of a row's parts, for painting and hit tests.
    QRect iconRect(const QRect &row) const;
    QRect titleRect(const QRect &row) const;
    // The tappable box of the check box (empty for rows without one).
    QRect checkBoxRect(const QRect &row, const NasFile &file) const;

    bool hasCheckBox(const NasFile &file) const;
    bool isGrey(const NasFile &file) const;
    // The name shown: the shared space under its display name.
    QString displayName(const NasFile &file) const;
    QString iconAsset(const NasFile &file) const;
    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    QPointer<FileSelectNotifier> m_vmodel;
    QString m_greyName;
    RowThumbnails *m_thumbnails;
};
