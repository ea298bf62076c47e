#pragma once

#include "module/filelist/page/mixin/find_item_blink_mx.h"

#include <QPointer>

#include <functional>

class FileListVModel;
class ScrollOffsetMixin;

// What the shared space's list body and its rows need of the hosting page. Holds no logic.
struct FileChildListPageModel
{
    QPointer<FileListVModel> vModel;
    // Keeps the list offset per folder (saved before a folder is entered).
    ScrollOffsetMixin *scrollOffsetMx = nullptr;
    // Paints the found-item blink; absent on pages without one.
    QPointer<FindItemBlinkMx> findItemBlinkMx;
    // One more folder level is open (the host's back key steps it back).
    std::function<void()> increase;
};
