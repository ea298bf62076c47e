#pragma once

#include "picture_data/internal/my_picture/picture_paging_controller.h"

#include <QList>

#include <optional>

/**
 * The photos the AI-colouring picker offers: the NAS's images as one flat list. A first page is
 * shown in answer order; each later page is merged in and the whole list sorted newest first.
 */
class AIShadePhotoListController : public PicturePagingController
{
    Q_OBJECT
public:
    explicit AIShadePhotoListController(LoginState *login, QObject *parent = nullptr);

    bool isEmpty() const override { return m_items.isEmpty(); }
    int count() const override { return int(m_items.size()); }

    const QList<FileResult> &items() const { return m_items; }
    // The photo at index; none out of range.
    std::optional<FileResult> at(int index) const;

private:
    void takePage(bool firstPage, qsizetype received, const QList<FileResult> &kept) override;

    QList<FileResult> m_items;
};
