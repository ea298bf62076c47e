#pragma once

#include <http/request_scope.h>

#include "vmodel/batch_op_result.h"
#include "vmodel/file_entry_list.h"
#include "vmodel/select_item.h"

#include <login/model/account_flags.h>
#include <login/repository/login_state.h>
#include <protocol/entity/nas_file.h>
#include <protocol/http/nas_response.h>

#include <QCoroTask>
#include <QMap>
#include <QObject>

#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class FileHttpClient;
class FileMovementNotifier;

/**
 * The common base of the view models that show NAS folders: the file operations that end in a
 * result a page can show (create, rename, delete, delete a selection, existence), the feature
 * switches of the area, the free space, the two synthetic root entries (smart album, shared space)
 * and the refresh-complete listeners. Failures come back as values, never as throws. changed()
 * tells the page to rebuild. Single-threaded (UI loop); an operation whose view model is gone on
 * resumption ends without touching it.
 *
 * Result codes of NasResult: "0" done, "1" time-out, "2" no network, "5" the name exists,
 * kNameRefused a typed name that is not one name; anything else is the NAS's own code and text.
 * Item codes: 0 done (or exists), 1 time-out, 2 no network, 3 does not exist, 4 other failure.
 */
class FileBaseVModel : public QObject
{
    Q_OBJECT
public:
    // login: the user the view model is made for; its requests carry that user's token and server
    // only, and none once that user has logged out (or with none).
    explicit FileBaseVModel(LoginState *login, QObject *parent = nullptr);
    // movement: the move record of the session the view model is made for (none signed out).
    FileBaseVModel(LoginState *login, FileMovementNotifier *movement, QObject *parent);
    ~FileBaseVModel() override;

    // Work started for this view model, by it or by its page: it ends with the view model.
    RequestScope &work() { return m_work; }

    // A typed name with a path separator, NUL, "." or ".." would reach another folder.
    static inline const QString kNameRefused = QStringLiteral("-11");

    FileHttpClient &httpClient() const;
    // The same client, for work that may outlive the view model.
    std::shared_ptr<FileHttpClient> sharedClient() const { return m_files; }
    LoginState *login() const { return m_login.data(); }
    // Where the moves of this view model are recorded and its page's move header reads: the record
    // of the session it was made for; null when made signed out or once that session has ended.
    FileMovementNotifier *fileMovement() const;
    // That record shows a move running or its result; false without one.
    bool isMoving() const;

    // The list the operations act on; the base keeps one of its own (made empty on first use).
    virtual FileEntryList &selectItems();
    virtual bool isRoot() const = 0;
    virtual QCoro::Task<> doRefresh(bool refresh = true) = 0;
    // Drops the entry from the shown list without notifying.
    virtual void removeFile(const NasFile &file) = 0;

    // Returns the remover of the callback.
    std::function<void()> addRefreshCompleteListener(std::function<void()> callback);
    // Starts every callback in its own turn of the event loop.
    void notifyRefreshCompleteInternal();
    void updateState() { emit changed(); }

    bool useLargePage() const { return m_useLargePage; }
    void setUseLargePage(std::optional<bool> on) { m_useLargePage = on.value_or(false); }

    // Free bytes of the volume; -1 without a volume record.
    QCoro::Task<qint64> volumeLeft();
    QCoro::Task<qint64> fetchVolumeLeft();

    // The smart-album folder entry for a root listing, or none.
    QCoro::Task<std::optional<NasFile>> doInitOpenAI();
    // The shared-space entry for a root listing, or none.
    std::optional<NamedNasFile> doInitShareSpace() const;
    bool isSmartRootDIR(const NasFile &entry) const;
    bool isFileMatchShareSpaceDIR(const NasFile &entry) const;

    static bool supportShareSpace();
    static bool supportWxBackup();
    bool supportSmartAlbum() const;

    QCoro::Task<NasResult> createDir(QString directory);
    QCoro::Task<int> deleteFile(NasFile file);
    QCoro::Task<BatchOpResult> batchDeleteFiles(QList<SelectItem<NasFile>> items);
    QCoro::Task<int> isFileExist(NasFile file);
    // On success the entry's name in selectItems() becomes the new name.
    QCoro::Task<NasResult> renameFileName(NasFile file, QString newName);

    // The selection as the selection bars of any page listing entries read and change it.
    virtual QList<SelectItem<NasFile>> fileItems() const { return {}; }
    virtual int selectCount() const { return 0; }
    virtual bool allSelected() const { return true; }
    virtual void setAllItemSelect(bool) {}
    virtual void setSelectMode(bool) {}
    // Whether a move of the selection is refused for lying in the smart album.
    virtual bool underSmartAlbum() const { return false; }
    // Moves the files one after the other into target; false when nothing was tried.
    virtual QCoro::Task<bool> batchMoveFiles(QList<NasFile> files, QString target);

    // The signed-in account as the page hands it in; without a source, nobody is signed in.
    void setAccountSource(AccountFlagsSource source) { m_accountSource = std::move(source); }
    // A fixed account (tests, and pages that know the account cannot change under them).
    void setAccountFlags(AccountFlags flags)
    {
        m_accountSource = [flags] { return flags; };
    }
    AccountFlags accountFlags() const { return m_accountSource ? m_accountSource() : AccountFlags{}; }

    // The smart album of the user the view model was made for was set up (kept in that user's login
    // state, which the logout ends); false without one.
    bool hasRequestOpenAI() const;
    void setHasRequestOpenAI(bool done);

signals:
    void changed();

private:
    std::optional<FileEntryList> m_selectItems;
    QMap<int, std::function<void()>> m_refreshCompleteListeners;
    int m_nextListenerId = 1;
    bool m_useLargePage = false;
    AccountFlagsSource m_accountSource;
    QPointer<LoginState> m_login;
    QPointer<FileMovementNotifier> m_fileMovement;
    std::shared_ptr<FileHttpClient> m_files;
    RequestScope m_work;
};
