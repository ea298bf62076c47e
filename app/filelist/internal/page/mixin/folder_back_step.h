#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

class FileListVModel;
class QWidget;
class RoutePageMx;
class ScrollOffsetMixin;

/**
 * One back step of a folder page below its root: leaves the shown folder for its parent, and the
 * page's level count and remembered scroll offsets follow. What comes before the step (loading,
 * select mode, the root itself) and what closing means stay with the page.
 */
class FolderBackStep
{
public:
    enum class Outcome {
        stayed,    // one folder up; the page stays open
        leftLast,  // the page left its last folder and closes
        pageGone,  // the page went away while the step ran
    };

    // The view model, levels and offsets belong to page; they are touched only while it lives.
    // An empty hierarchy restores the offset of `root`.
    static QCoro::Task<Outcome> run(QPointer<QWidget> page, FileListVModel *vmodel, QString path, RoutePageMx *levels,
                                    ScrollOffsetMixin *offsets, QString root);
};
