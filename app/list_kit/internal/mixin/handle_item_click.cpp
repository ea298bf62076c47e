/*
 * Decides what a tap on a list entry opens. handleItemClick() tests the kinds in a fixed order,
 * image, audio, video, document, and sends each to its own viewer; an entry of none of these goes
 * to an error page. The three media kinds share sameKindList(), which turns the list's entries
 * into a playlist with a start index. The coroutines take their arguments by value, since a
 * caller's references could be gone after the first suspension.
 */
#include "list_kit/navigation.h"

#include "list_kit/internal/file_delegate/file_reader_proxy.h"

#include <bridge/nas_event_plugin.h>
#include <core/utils/common_utils.h>
#include <login/repository/login_state.h>
#include <protocol/entity/nas_file_list.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/global.h>

#include <redact/redact.h>

#include <QPointer>
#include <QUrl>

namespace {
// An entry whose type cannot be told (empty optional) counts as no media kind.
bool isMedia(const NasFile &file, MediaType type)
{
    const std::optional<FileType> t = file.fileType();
    return t && t->type == type;
}

// The entries of one media kind in list order, and where the tapped one sits among them (-1: not there).
NasFileList sameKindList(const NasFile &file, const QList<SelectItem<NasFile>> &entries, MediaType type)
{
    NasFileList list;
    list.index = -1;
    for (const SelectItem<NasFile> &entry : entries) {
        if (isMedia(entry.item, type))
            list.files << entry.item;
    }
    // The index counts within the filtered list: for entries [document, A, B], A and B being
    // images, a tap on B gives files [A, B] and index 1, not 2.
    list.index = int(list.files.indexOf(file));
    return list;
}

void openAndForget(const QString &route, const QVariant &argument)
{
    if (kit::Navigator *navigator = Global::currentState())
        navigator->pushNamed(route, argument);
}

QCoro::Task<QVariant> openForResult(QString route, QVariant argument)
{
    // Without a navigator the caller gets an invalid QVariant, so it has to check the type before
    // it reads a value out of the result.
    QPointer<kit::Navigator> navigator = Global::currentState();
    if (!navigator)
        co_return QVariant();
    const QVariant result = co_await navigator->pushNamedForResult(route, argument);
    co_return result;
}

QCoro::Task<> playVideo(QPointer<LoginState> login, NasFile file, QList<SelectItem<NasFile>> entries)
{
    filePrint(QStringLiteral("click video File with: ") + file.toString());
    if (!CommonUtils::checkConnected())
        co_return;
    const NasFileList videos = sameKindList(file, entries, MediaType::video);
    // The tapped file has to be among the entries as a video; if not, the tap ends here without a
    // message.
    if (videos.index < 0)
        co_return;
    const NasFile video = videos.files.at(videos.index);
    filePrint(QStringLiteral("prepare to convert videoFile: ") + video.toString());
    const std::optional<QString> address = co_await video.getDownloadURL(login);
    // Decoded first, so a token escaped inside whatever address came back is masked like any other.
    filePrint(QStringLiteral("return convertURL: ") +
              Redact::address(QUrl::fromPercentEncoding(address.value_or(QString()).toUtf8())));
    if (!address || address->isEmpty()) {
        // No address to play (the video proxy does not listen, or the NAS gave no token): the
        // user hears so now, not from a player that never starts.
        showToast(QStringLiteral("暂不支持播放"));
        co_return;
    }
    NasEventPlugin::instance().requestVideoPlay(*address, video.name.value_or(QString()));
}
}  // namespace

QCoro::Task<> handleItemClick(QPointer<LoginState> login, NasFile file, QList<SelectItem<NasFile>> entries,
                              std::function<void()> onReload)
{
    // Stands before the kind tests, so a suspended login opens nothing at all, not even the error
    // page. A null login passes on to them.
    if (login && login->isSuspended()) {
        showToast(QStringLiteral("停机中，不支持文件预览"));
        co_return;
    }
    if (isMedia(file, MediaType::image)) {
        const NasFileList photos = sameKindList(file, entries, MediaType::image);
        if (photos.index < 0)
            co_return;
        const QString route = QStringLiteral("/preview/photo/gallery");
        const QVariant argument = QVariant::fromValue(photos);
        const QVariant result = co_await openForResult(route, argument);
        // The reload needs a result that really is a bool and is true; an invalid QVariant from
        // openForResult() leaves the list as it is.
        if (result.typeId() == QMetaType::Bool && result.toBool() && onReload)
            onReload();
        co_return;
    }
    if (file.isAudioType()) {
        const NasFileList tracks = sameKindList(file, entries, MediaType::audio);
        if (tracks.index < 0)
            co_return;
        const QString route = QStringLiteral("/play/audio/online");
        const QVariant argument = QVariant::fromValue(tracks);
        co_await openForResult(route, argument);
        co_return;
    }
    if (file.isVideoType()) {
        co_await playVideo(login, file, entries);
        co_return;
    }
    if (file.isDocType()) {
        FileReaderProxy::instance().openFileOnline(file);
        co_return;
    }
    openAndForget(QStringLiteral("/file/ietm/error"), QVariant::fromValue(file));
}
