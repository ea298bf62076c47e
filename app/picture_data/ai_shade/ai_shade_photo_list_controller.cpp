/*
 * Keeps the pages handed over by the paging base class as one flat list, and reports the new size
 * to the row model after each change.
 */
#include "picture_data/ai_shade/ai_shade_photo_list_controller.h"

#include "picture_data/internal/my_picture/picture_rows.h"

#include <algorithm>

AIShadePhotoListController::AIShadePhotoListController(LoginState *login, QObject *parent)
    : PicturePagingController(login, parent)
{
}

std::optional<FileResult> AIShadePhotoListController::at(int index) const
{
    if (index < 0 || index >= m_items.size())
        return std::nullopt;
    return m_items.at(index);
}

void AIShadePhotoListController::takePage(bool firstPage, qsizetype received, const QList<FileResult> &kept)
{
    // Replaces the list even when nothing was kept, so a refresh never leaves old photos behind.
    if (firstPage) {
        m_items = kept;
        pictureRows()->sync(int(m_items.size()), true);
        return;
    }
    if (received == 0)
        return;
    m_items.append(kept);
    // Being stable, the sort leaves photos that compare equal in arrival order.
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const FileResult &a, const FileResult &b) { return a.compareTo(b) < 0; });
    pictureRows()->sync(int(m_items.size()), false);
}
