#pragma once

#include <http/request_scope.h>
#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <memory>
#include <optional>

class DownloadStorageDataSource;
class LoginState;
class TransferDatabases;
class QLabel;
class QToolButton;

/**
 * The page of a NAS file that no viewer of the app can show: its name, a note that it cannot be
 * previewed and the share menu. Taking its file, it adds one row for it to the private download
 * folder's list of the user and records it was made for (no transfer starts); the row is added once per opening,
 * however often the page is shown again. The share entry reads the row's remote path (empty until the row is there).
 *
 * Object names: "itemErrorBack", "itemErrorShare", "itemErrorName", "itemErrorNote".
 */
class FileItemBuildErrorPage : public QWidget
{
    Q_OBJECT
public:
    FileItemBuildErrorPage(QVariant argument, LoginState *login, std::weak_ptr<TransferDatabases> records,
                           QWidget *parent = nullptr);
    ~FileItemBuildErrorPage() override;

    const std::optional<NasFile> &file() const { return m_file; }
    // The remote path of the download row; empty until the row has been added.
    QString rowRemotePath() const { return m_rowRemotePath; }
    bool rowLoaded() const { return m_rowLoaded; }

    // What a tap on the share icon does; without a file name it does nothing.
    void share();

signals:
    // The share menu for the file (its name, the row's remote path); the route table opens it.
    void shareRequested(const QString &name, const QString &remotePath);
    // The download row was added (or adding it failed and the row stays absent).
    void rowLoadFinished();

private:
    QCoro::Task<> loadRow(NasFile file);

    std::optional<NasFile> m_file;
    // The private download folder's list; this page's own, so its rows are loaded here.
    DownloadStorageDataSource *m_downloadList;
    QString m_rowRemotePath;
    bool m_rowLoaded = false;
    QToolButton *m_share = nullptr;
    RequestScope m_work;
};
