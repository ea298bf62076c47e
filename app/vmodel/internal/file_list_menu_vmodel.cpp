#include "vmodel/internal/file_list_menu_vmodel.h"

#include <QTimer>

FileListMenuVModel::FileListMenuVModel(QObject *parent) : QObject(parent) {}

void FileListMenuVModel::fetchMenuInfo()
{
    // The timer belongs to this object, so a view model disposed before it fires notifies nobody.
    QTimer::singleShot(m_delayMs, this, [this] { emit changed(); });
}
