#include "common/widget/loading/common_toast.h"

namespace {
QString s_last;
}

void CommonToast::show(const QString &message)
{
    s_last = message;
}

QString CommonToast::lastMessage()
{
    return s_last;
}
