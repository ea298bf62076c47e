#pragma once

#include "clone_data/internal/entity/file_transfer_request.h"

#include <http/http_response.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

/**
 * The cloud-disk requests: one folder's listing (control server) and a copy job (transfer server).
 * Each runs the token step first; when the host gives no token code or the server refuses it,
 * nothing is sent and the answer is -1 "请求失败".
 */
class LoginState;

class CloneHttpManager
{
public:
    static constexpr const char *kListPath = "nas/nubrel/listFolder";
    static constexpr const char *kTransferPath = "nasforward/file/transfer";

    // One listing: the answer as the HTTP layer gave it, and on success the sub-folders (none
    // when the answer's data cannot be read).
    struct Listing
    {
        HttpResponse response;
        std::optional<MvDiskDirectory::List> folders;
        // The host gave no token code, or the server refused it: nothing was listed.
        bool tokenRefused = false;
    };

    // Each request is made for `login`'s user (nothing goes out once that state has gone or ended).
    // None lists the disk's root.
    static QCoro::Task<Listing> listFolder(QPointer<LoginState> login, std::optional<QString> folderId);
    static QCoro::Task<HttpResponse> transferFiles(QPointer<LoginState> login, QString uploadToken,
                                                   QList<FileTransferRequest> requests);
    // True once the host's token code was accepted for `login`'s user.
    static QCoro::Task<bool> ensureAuthToken(QPointer<LoginState> login);

    static HttpResponse refused();
};
