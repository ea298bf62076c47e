#pragma once

#include <QPointer>
#include <QStyledItemDelegate>

class SystemNoticeController;

/**
 * Paints one notice row of the notice list, 88 (h) high: the cover (the area's avatar when the
 * notice has none or it cannot be loaded, a white square when that fails too), the title, the
 * message and the creation time when present, each one line cut with "…", and the arrow; a thin
 * line below every row but the last. Pictures load on demand for the rows painted.
 */
class SystemNoticeItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SystemNoticeItemDelegate(SystemNoticeController *controller, QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The address whose picture the cover shows now (loading or loaded); none for the white square.
    static std::optional<QString> coverSource(const std::optional<QString> &cover, QSize pixelSize);

private:
    QPointer<SystemNoticeController> m_controller;
};
