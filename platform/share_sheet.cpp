/*
 * Appends each share request to a list before signalling it, so receivers already find it
 * recorded.
 */
#include "platform/share_sheet.h"

namespace platform {

ShareSheet &ShareSheet::instance()
{
    static ShareSheet s_instance;
    return s_instance;
}

void ShareSheet::shareFiles(const QStringList &paths, const QRect &origin)
{
    m_requests.append({paths, origin});
    emit shared(paths, origin);
}

}  // namespace platform
