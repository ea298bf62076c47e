#pragma once

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class FileHttpClient;
class LoginState;
class PhotoViewModel;

// Outcome of an existence check or a delete; the numbers are the file pages' toast codes.
enum class PhotoOpResult {
    ok = 0,
    timeout = 1,
    offline = 2,
    missing = 3,
    failed = 4,
};

/**
 * The pictures of one gallery: the files it was opened with, one PhotoViewModel per picture still
 * shown, and the page on screen. Deleting a picture removes its model (the file list stays as
 * opened), sets hasDeleted() and keeps the index on the picture that moved into the deleted
 * place, or on the new last picture when the last one went; the only picture gone leaves no
 * models and index -1. changed() follows every change of the index, the models or what the page
 * draws from them. UI thread only; the models are children of the notifier.
 */
class PhotoPreviewNotifier : public QObject
{
    Q_OBJECT
public:
    // login: the user whose NAS holds the photos; checks and deletions carry that user's token only.
    PhotoPreviewNotifier(QList<NasFile> files, int index, LoginState *login, QObject *parent = nullptr);

    const QList<NasFile> &files() const { return m_files; }
    // The user it was made for; null once that user's state is gone.
    LoginState *login() const;
    const QList<PhotoViewModel *> &models() const { return m_models; }
    int count() const { return int(m_models.size()); }
    bool isEmpty() const { return m_models.isEmpty(); }
    // The model at the position, or null when it is out of range.
    PhotoViewModel *operator[](int position) const;
    PhotoViewModel *at(int position) const { return (*this)[position]; }

    int index() const { return m_index; }
    void setIndex(int index);
    // The file shown now, none when there is none.
    std::optional<NasFile> currentImage() const;
    bool hasDeleted() const { return m_hasDeleted; }
    void notifyChange();

    // The picker bar's title for its maximum and the number picked: "云冲印(N/M)" with a maximum,
    // "云冲印(N)" without one but with picks, else "云冲印".
    static QString selectorTitle(int maxLimit, int selectCount);

    QCoro::Task<PhotoOpResult> isImageExist(NasFile file);
    // None when there is no model at the position.
    QCoro::Task<std::optional<PhotoOpResult>> deleteImage(int position);

signals:
    void changed();

private:
    std::shared_ptr<FileHttpClient> m_client;
    QList<NasFile> m_files;
    QList<PhotoViewModel *> m_models;
    int m_index = 0;
    bool m_hasDeleted = false;
};
