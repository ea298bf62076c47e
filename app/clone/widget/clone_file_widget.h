#pragma once

#include <http/request_scope.h>

#include <clone_data/view_model/clone_file_view_model.h>
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class CommonRefreshWidget;
class QLabel;
class QVariantAnimation;

/**
 * The sheet that copies NAS files to the cloud disk: it slides up over the page, walks the cloud
 * disk's folders (back arrow one level down, "取消" at any level), and "确定转存" submits the copy
 * into the open folder. A successful copy closes it with a toast that points to the copy records;
 * a failed one toasts the reason and keeps the sheet and its folder for another try. The taps
 * outside the sheet do nothing.
 * Object names: "cloneSheet", "cloneBack", "cloneTitleName", "cloneCancel", "cloneConfirm",
 * "commonRefreshList" (the folders).
 */
class CloneFileWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr quint32 COLOR_BARRIER_DEFAULT = 0xB3111111;
    static constexpr int kTransitionMs = 400;

    // Opens the sheet over the given window (the module's when null); completes when it closes.
    // The disk walked and the copy are `login`'s user's.
    static QCoro::Task<void> openTransferSelector(QWidget *context, LoginState *login, QList<NasFile> files);

    CloneFileWidget(QList<NasFile> files, LoginState *login, QWidget *parent = nullptr);
    ~CloneFileWidget() override;

    CloneFileViewModel *vmodel() const { return m_vmodel; }
    CommonRefreshWidget *list() const { return m_list; }
    // The system back: one level up below the root (true: the sheet stays), else false (it may close).
    bool handleWindowPop();
    // The pop guard's answer: true lets the sheet close (at the root).
    static QCoro::Task<bool> allowSystemBack(QPointer<CloneFileWidget> sheet);
    // The text after the last "/", or the whole text without one.
    static QString lastDirSegment(const QString &name);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void handleItemClick(int row);
    void handleExit2Previous();
    QCoro::Task<void> doTransferImpl();
    void updateBar();
    void place(double progress);
    void close();

    QList<NasFile> m_files;
    CloneFileViewModel *m_vmodel;
    QWidget *m_sheet = nullptr;
    QWidget *m_back = nullptr;
    QLabel *m_titleName = nullptr;
    CommonRefreshWidget *m_list = nullptr;
    // The listing outcome whose state view is shown.
    CloneFileViewModel::Listing m_listingShown = CloneFileViewModel::Listing::idle;
    QVariantAnimation *m_slide = nullptr;
    double m_progress = 0;
    RequestScope m_work;
};
