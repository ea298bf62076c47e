#pragma once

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
    // One more folder level is open (the host's back key steps it back).
    std::function<void()> increase;
};
