#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

#include <functional>

#include <vmodel/file_list_vmodel.h>
class NasFile;
class RowThumbnails;

/**
 * Paints one folder row: the thumbnail (loaded for visible rows only) or type icon, the name cut with "…" within 280w,
 * the time and (for a file) the size below it, and in select mode the check mark, shifted right by anim x 48w while it
 * slides in. The smart-album root row also carries the hint bubble beside its name while the guide is on. Rows are
 * painted, so a folder of any size costs only its visible rows.
 */
class FileItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // The slide of the check mark: 1 hidden to the right, 0 in place.
    using AnimValue = std::function<double()>;
    // Background of a row (the found-item highlight); none: white.
    using RowColor = std::function<std::optional<QColor>(int row)>;

    FileItemDelegate(FileListVModel *vmodel, AnimValue anim, QObject *parent = nullptr);

    void setRowColor(RowColor rowColor) { m_rowColor = std::move(rowColor); }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Geometry of a row's parts in its rectangle, for painting and hit tests.
    static QRect iconRect(const QRect &row);
    QRect titleRect(const QRect &row) const;
    QRect checkRect(const QRect &row) const;
    // The hint bubble and its close icon on the smart-album root row (empty on other rows or
    // while the guide is off).
    QRect maskRect(const QRect &row, int index) const;
    QRect maskCloseRect(const QRect &row, int index) const;

    // The icon asset of a folder row: the shared-space or smart-album folder's own, else none.
    static QString folderIconOf(const FileBaseVModel *vmodel, const NasFile &file);
    static QString iconAssetOf(const NasFile &file, const QString &folderIcon);
    // Paints the row's thumbnail when it has one, else the asset, else a plain tile in the folder
    // or file colour (a type without an image yet). Shared by the folder and picker rows.
    static void paintIcon(QPainter *painter, const QRect &icon, const NasFile &file, const QString &asset,
                          RowThumbnails *thumbnails, int row);
    // A name on one line in the box, cut with "…", every match of key in the highlight colour (a
    // search row's name). Shared by the search rows and the shared space's rows.
    static void paintHighlightedName(QPainter *painter, const QRect &box, const QString &name, const QString &key,
                                     const QFont &font);
    // The check mark's asset for a selection state.
    static QString checkAsset(bool selected);

    RowThumbnails *thumbnails() const { return m_thumbnails; }

private:
    bool isMaskRow(int index) const;

    QPointer<FileListVModel> m_vmodel;
    AnimValue m_anim;
    RowColor m_rowColor;
    RowThumbnails *m_thumbnails;
};
