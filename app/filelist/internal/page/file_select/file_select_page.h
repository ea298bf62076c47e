#pragma once

#include <http/request_scope.h>
#include <list_kit/file_transfers.h>
#include <list_kit/list_selection.h>
#include <protocol/entity/file_select_bundle.h>
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

enum class UploadSubmitResult;

class CommonAutoEllipsizeText;
class CommonRefreshWidget;
class FileSelectItemDelegate;
class FileSelectNotifier;
class LoginState;
class QLabel;
class QPushButton;
class QToolButton;

/**
 * The folder and image picker behind "/file/selector": walks the NAS folder tree from a start
 * folder and ends in one of five ways (FileSelectAction). It only chooses; what the caller does
 * with the choice is the caller's, except that upload starts its work through Hooks and aiShade
 * saves the coloured picture through the photo page's registered controller.
 *
 * The page ends by popping its route: with the chosen folder's path (movement, backup), with the
 * chosen images (imageSelect, "云冲印"), or without a result. finished() carries that result also
 * when the page is shown outside a navigator.
 *
 * Object names: "selectBackButton", "selectTitle", "selectCancelButton", "selectLocation",
 * "selectConfirmButton", "imageCancelButton", "imageCounter", "imagePrintButton"; the list is the
 * refreshable list's "commonRefreshList".
 */
class FileSelectPage : public QWidget, public ImageSelection
{
    Q_OBJECT
    Q_INTERFACES(ImageSelection)
public:
    // The work this page starts on behalf of others; absent hooks do nothing.
    struct Hooks
    {
        // Queues the local files for upload into the folder; answers as the upload delegate does.
        std::function<QCoro::Task<UploadSubmitResult>(QList<platform::PlatformFile>, QString directory)> submitUploads;
        // Told the page's inner level count after each change (the route observer).
        std::function<void(int count)> reportLevels;
    };

    // login: the user whose folders the picker lists.
    FileSelectPage(LoginState *login, FileSelectBundle bundle, Hooks hooks = {}, QWidget *parent = nullptr);
    ~FileSelectPage() override;

    static QString bottomText(FileSelectAction action);
    // Whether every file is an image (true for no files).
    static bool onlyImage(const QVariant &data);

    FileSelectNotifier *viewModel() const { return m_viewModel; }
    const FileSelectBundle &bundle() const { return m_bundle; }
    CommonRefreshWidget *refreshWidget() const { return m_refresh; }
    FileSelectItemDelegate *delegate() const { return m_delegate; }
    int levelCount() const;

    // The selection the photo gallery works on.
    bool isSelected(const NasFile &file) const override;
    int selectCount() const override;
    int maxLimit() const override;
    bool appendImage(const NasFile &file) override;
    bool removeImage(const NasFile &file) override;
    std::function<void()> addChangeListener(std::function<void()> listener) override;

    // The back action: one folder up below the root (answers false, the route stays), true at the root.
    bool handleWindowPop();
    void execPop();

    QCoro::Task<> openEntry(NasFile file);
    // Opens the gallery over the current folder's images at the given one.
    void previewImage(const NasFile &file);
    QCoro::Task<> leaveFolder();
    QCoro::Task<> confirm();
    void tapRow(int row, const QPoint &pos);

    // The texts shown for the current state.
    QString titleText() const;
    QString counterText() const;
    QString locationText() const;

signals:
    void finished(const QVariant &result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildAppBar();
    QWidget *buildBottomPanel();
    QWidget *buildImageBar();
    void rebuild();
    void finish(const QVariant &result = {});
    void showLoading();
    QCoro::Task<> queueUpload();
    QCoro::Task<> saveAiShade();
    void increase();
    void decrease();

    FileSelectBundle m_bundle;
    Hooks m_hooks;
    FileSelectNotifier *m_viewModel;
    // The inner level counter (entered folders), reported to the route observer.
    struct Levels;
    std::unique_ptr<Levels> m_levels;
    CommonRefreshWidget *m_refresh = nullptr;
    FileSelectItemDelegate *m_delegate = nullptr;
    QToolButton *m_back = nullptr;
    QWidget *m_leading = nullptr;
    QLabel *m_title = nullptr;
    CommonAutoEllipsizeText *m_location = nullptr;
    QLabel *m_counter = nullptr;
    bool m_finished = false;
    int m_pressedRow = -1;
    RequestScope m_work;
};
