/*
 * Decides what happens to transfers when connectivity changes. Each change runs as a coroutine
 * that compares the new state with the previous one, scans the managers for affected tasks, and
 * may suspend on one of two dialogs before resuming work. The scans leave their findings in member
 * flags, which resumeBlockedTaskInternal() reads later, so a scan must come before a resume. The
 * two dialogs exclude each other, and the model may be destroyed while one is open, hence the
 * check of a weak self pointer after those waits.
 */
#include "transfer_ui/network/network_state_model.h"

#include "transfer_ui/internal/network/mobile_data_transfers.h"
#include "transfer_ui/network/network_state_listener.h"

#include <core/logger/log.h>
#include <kit/screen_util.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/dialog/margin_widget.h>
#include <widget/loading/custom_loading.h>

#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kNetworkStateModelTag = QStringLiteral("networkcheck");

QString typeName(std::optional<platform::NetworkType> type)
{
    if (!type)
        return QStringLiteral("null");
    switch (*type) {
        case platform::NetworkType::wifi:
            return QStringLiteral("ConnectivityResult.wifi");
        case platform::NetworkType::mobile:
            return QStringLiteral("ConnectivityResult.mobile");
        case platform::NetworkType::none:
            return QStringLiteral("ConnectivityResult.none");
    }
    return QString();
}

// More than one concerned kind gives mixed whatever the combination: upload plus album counts 2
// and is mixed, while album alone counts 1 and falls through to only_saveLocal.
BlockedType classify(bool upload, bool storage, bool album)
{
    const int count = int(upload) + int(storage) + int(album);
    if (count > 1)
        return BlockedType::mixed;
    if (upload)
        return BlockedType::only_upload;
    if (storage)
        return BlockedType::only_download;
    if (album)
        return BlockedType::only_saveLocal;
    return BlockedType::empty;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    // The lower bound keeps the line visible on small screens, where the scaled height could come
    // down to 0.
    line->setFixedHeight(qMax(1, 1_h));
    line->setStyleSheet(QStringLiteral("background:#EAEAEA;border:none;"));
    return line;
}

// The mobile-data question: the text and three answers, each closing the route with its position.
QWidget *buildMobilePrompt(const QString &question, int buttonHeight)
{
    auto *card = new QWidget();
    card->setObjectName(QStringLiteral("mobilePrompt"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(QStringLiteral("#mobilePrompt{background:white;border-radius:%1px;}").arg(8_w));
    card->setFixedWidth(280_w);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *text = new QLabel(question, card);
    text->setObjectName(QStringLiteral("mobilePromptText"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setContentsMargins(20_w, 20_h, 20_w, 20_h);
    // Adding 0.5 before the cast rounds to the nearest pixel: 17.6 becomes 18, where the cast
    // alone would give 17.
    text->setStyleSheet(QStringLiteral("color:rgba(0,0,0,178);font-size:%1px;font-weight:700;")
                            .arg(int(kit::ScreenUtil::sp(18) + 0.5)));
    column->addWidget(text);
    struct Answer
    {
        const char *name;
        QString label;
        const char *colour;
        int weight;
        PromptAction action;
    };
    // Listed in display order, which differs from the enum order: the buttons close with 0, 2 and
    // 1 from top to bottom. Rows can be moved freely because the result comes from the action and
    // not from the row.
    const Answer answers[] = {
        {"mobilePromptOnce", QStringLiteral("本次继续"), "#109DFF", 700, PromptAction::resumeOnce},
        {"mobilePromptAlways", QStringLiteral("都继续，不再询问"), "#222222", 400, PromptAction::resumeAlways},
        {"mobilePromptDenied", QStringLiteral("不继续"), "#999999", 400, PromptAction::denied},
    };
    for (const Answer &answer : answers) {
        column->addWidget(divider(card));
        auto *button = new QPushButton(answer.label, card);
        button->setObjectName(QLatin1String(answer.name));
        button->setFixedHeight(buttonHeight);
        button->setFlat(true);
        // The bottom button paints its own white background over the card's lower corners, so it
        // needs rounding of its own. In the inner string a single arg() fills both %1 marks.
        const bool last = answer.action == PromptAction::denied;
        button->setStyleSheet(
            QStringLiteral("QPushButton{background:white;border:none;color:%1;font-size:%2px;font-weight:%3;%4}"
                           "QPushButton:pressed{background:rgba(158,158,158,128);}")
                .arg(QLatin1String(answer.colour))
                .arg(int(kit::ScreenUtil::sp(18) + 0.5))
                .arg(answer.weight)
                .arg(last ? QStringLiteral("border-bottom-left-radius:%1px;border-bottom-right-radius:%1px;").arg(10_w)
                          : QString()));
        const int position = int(answer.action);
        // The position is captured by value because the answers array is gone by the time of a
        // click. The route is looked up on the click, since the card belongs to none while it is
        // being built.
        QObject::connect(button, &QPushButton::clicked, card, [card, position] {
            if (DialogRoute *route = DialogRoute::of(card))
                route->pop(position);
        });
        column->addWidget(button);
    }
    return card;
}
}  // namespace

NetworkStateModel::NetworkStateModel(QObject *parent)
    : QObject(parent), m_actionStore(MobilePromptActionStore::instance()), m_buttonHeight(50_h)
{
    auto &connectivity = platform::Connectivity::instance();
    // Seeds the previous state without acting on it, so a first signal that merely repeats the
    // present state is dropped by the equality check in onConnectivityChanged().
    if (!m_lastResult)
        m_lastResult = connectivity.current();
    // The model is the context object, so Qt drops the connection when it is destroyed. The
    // handler is a coroutine that may wait on a dialog, so m_work takes its task and the signal
    // returns without waiting for an answer.
    connect(&connectivity, &platform::Connectivity::changed, this,
            [this](platform::NetworkType type) { m_work.start(onConnectivityChanged(type)); });
}

// The context plays no part: every caller gets the model of the listener that is up, or null when
// there is none.
NetworkStateModel *NetworkStateModel::of(const QWidget *context)
{
    Q_UNUSED(context);
    return NetworkStateListener::currentModel();
}

QCoro::Task<> NetworkStateModel::onConnectivityChanged(platform::NetworkType r)
{
    // Members may be touched after a dialog wait only if this pointer is still set, because the
    // model can go away while the user is deciding.
    QPointer<NetworkStateModel> self(this);
    Log::shared().info(kNetworkStateModelTag, QStringLiteral("网络状态变化，新状态：") + typeName(r) +
                                                  QStringLiteral(", 旧状态：") + typeName(m_lastResult));
    if (m_lastResult == r)
        co_return;
    ++m_running;
    if (r == platform::NetworkType::none) {
        // Without a network neither question makes sense any more, so an open one is withdrawn.
        if (m_showingMobilePrompt || m_showingResumeDialog) {
            Log::shared().info(kNetworkStateModelTag, QStringLiteral("close network prompt dialog ~"));
            closeMobilePrompt();
            closeResumeDialog();
        }
    } else if (m_actionStore.current() == PromptAction::resumeAlways) {
        // A standing "always" covers both mobile and wifi and skips every question. The scan is
        // needed for more than its result: it refreshes the flags that tell the resume call which
        // managers to restart.
        if (hasBlockingTask() != BlockedType::empty)
            resumeBlockedTaskInternal();
    } else if (r == platform::NetworkType::mobile) {
        const BlockedType limit = hasLimitTask();
        Log::shared().info(kNetworkStateModelTag,
                           QStringLiteral("has [mobile] 1G task ") + kindWord(limit) + QStringLiteral(" ~"));
        if (limit != BlockedType::empty) {
            // Large transfers are stopped before the question is asked, so they do not use mobile
            // data while the dialog waits for an answer.
            if (MobileDataTransfers *transfers = MobileDataTransfers::current()) {
                transfers->pauseUploadingTasksForLimitedNetwork();
                transfers->interruptLargeFileTasks();
            }
            const std::optional<PromptAction> answer = co_await alertUseMobilePrompt(limit);
            if (!self)
                co_return;
            // Denied, dismissed and could-not-ask all fall through here, leaving the large
            // transfers stopped.
            if (answer == PromptAction::resumeOnce || answer == PromptAction::resumeAlways)
                m_work.start(resumeBlockedTask());
        } else if (!m_lastResult || *m_lastResult == platform::NetworkType::none) {
            // Reached only when the previous state was no network or unknown. Going from wifi to
            // mobile with no large task asks nothing, since the connection was not lost in
            // between.
            const BlockedType blocking = hasBlockingTask();
            Log::shared().info(kNetworkStateModelTag, QStringLiteral("has [mobile] blocking task ") +
                                                          kindWord(blocking) + QStringLiteral(" ~"));
            if (blocking != BlockedType::empty) {
                co_await alertTaskResume(blocking);
                if (!self)
                    co_return;
            }
        }
    } else if (!m_lastResult || *m_lastResult == platform::NetworkType::none) {
        // The same rule for wifi: coming back from no network offers to resume, while moving from
        // mobile to wifi does not.
        const BlockedType blocking = hasBlockingTask();
        Log::shared().info(kNetworkStateModelTag,
                           QStringLiteral("has [wifi] blocking task ") + kindWord(blocking) + QStringLiteral(" ~"));
        if (blocking != BlockedType::empty) {
            co_await alertTaskResume(blocking);
            if (!self)
                co_return;
        }
    }
    // Written last because the branches above need the previous state to tell a reconnection from
    // a switch between networks.
    m_lastResult = r;
    --m_running;
}

// Looks for running tasks too large for mobile data. It shares the storage and album flags with
// hasBlockingTask(), so the later scan overwrites those two; the upload flags are separate, and
// this scan leaves m_uploadInterrupted alone.
BlockedType NetworkStateModel::hasLimitTask()
{
    MobileDataTransfers *transfers = MobileDataTransfers::current();
    m_largeUploadLimited = transfers && transfers->has1GSizeUploadingTasks();
    m_storageDownloadBlocked = transfers && transfers->hasLargeDownloadTasks(false);
    m_albumDownloadBlocked = transfers && transfers->hasLargeDownloadTasks(true);
    return classify(m_largeUploadLimited, m_storageDownloadBlocked, m_albumDownloadBlocked);
}

BlockedType NetworkStateModel::hasBlockingTask()
{
    MobileDataTransfers *transfers = MobileDataTransfers::current();
    const auto any = [](std::pair<bool, bool> answer) { return answer.first || answer.second; };
    // Each question is asked in its own statement and not joined in one condition, because a short
    // circuit would leave later flags stale. Either half of a pair is enough: (true, false) means
    // something was interrupted, even if nothing large was.
    m_uploadInterrupted = transfers && any(transfers->hasUploadInterruptTasks());
    m_storageDownloadBlocked = transfers && any(transfers->hasInterruptDownloadTasks(false));
    m_albumDownloadBlocked = transfers && any(transfers->hasInterruptDownloadTasks(true));
    return classify(m_uploadInterrupted, m_storageDownloadBlocked, m_albumDownloadBlocked);
}

QCoro::Task<std::optional<PromptAction>> NetworkStateModel::alertMobile(TaskType type)
{
    // Only the standing "always" skips the dialog; a stored resumeOnce or denied still leads to a
    // new question.
    if (m_actionStore.current() == PromptAction::resumeAlways)
        co_return PromptAction::resumeAlways;
    CustomLoading::dismiss();
    // Download is the starting value, so a task type that is neither upload nor saveLocal is
    // worded as a download.
    BlockedType blocked = BlockedType::only_download;
    if (type == TaskType::upload)
        blocked = BlockedType::only_upload;
    else if (type == TaskType::saveLocal)
        blocked = BlockedType::only_saveLocal;
    co_return co_await alertUseMobilePrompt(blocked);
}

QCoro::Task<std::optional<PromptAction>> NetworkStateModel::alertUseMobilePrompt(BlockedType type)
{
    QPointer<NetworkStateModel> self(this);
    // A second request while the question is open gets nullopt at once; it neither opens another
    // dialog nor shares the first one's answer.
    if (m_showingMobilePrompt)
        co_return std::nullopt;
    if (m_showingResumeDialog)
        closeResumeDialog();
    const QString word = kindWord(type);
    // The mixed wording speaks of transfers running before the connection was lost and uses the
    // word once. The other wording uses it twice, so for an upload "上传" appears both in the
    // statement and in the question.
    const QString question =
        type == BlockedType::mixed
            ? QStringLiteral("恢复了3G/4G网络，是否继续断网前进行中的") + word + QStringLiteral("，继续将消耗流量？")
            : QStringLiteral("当前为3G/4G网络，") + word + QStringLiteral("将消耗流量，是否继续") + word +
                  QStringLiteral("？");
    DialogRoute::Options options;
    options.barrierDismissible = true;
    QPointer<DialogRoute> route = DialogRoute::open(buildMobilePrompt(question, m_buttonHeight), options);
    // Nowhere to ask: the stored answer stays as it is.
    if (!route)
        co_return std::nullopt;
    // Set only once the route exists. Set earlier, a failed open would leave it true and each
    // later question would be refused.
    m_showingMobilePrompt = true;
    m_mobilePrompt = route;
    const QVariant value = co_await route->result();
    if (!self)
        co_return std::nullopt;
    m_showingMobilePrompt = false;
    m_mobilePrompt = nullptr;
    std::optional<PromptAction> answer;
    // Button results are enum numbers, so 2 becomes resumeAlways. A route that ends without a
    // valid value leaves the answer empty.
    if (value.isValid())
        answer = PromptAction(value.toInt());
    // An empty answer is passed on too, and the store saves it as denied. The write is not
    // awaited, so the caller gets the answer without waiting for storage.
    m_work.start(m_actionStore.setPromptAction(answer));
    co_return answer;
}

QCoro::Task<> NetworkStateModel::alertTaskResume(BlockedType type)
{
    QPointer<NetworkStateModel> self(this);
    if (m_showingResumeDialog)
        co_return;
    // The resume offer replaces an open mobile-data question, just as that question replaces an
    // open offer.
    if (m_showingMobilePrompt)
        closeMobilePrompt();
    const QString word = kindWord(type);
    auto *prompt = new CommonPromptWidget(
        QStringLiteral("网络恢复，是否继续") + word + QStringLiteral("？"),
        QStringLiteral("由于网络中断，您之前有未完成的") + word + QStringLiteral("文件，现在是否继续？"),
        QStringLiteral("继续"), QStringLiteral("不继续"));
    QPointer<DialogRoute> route = DialogRoute::open(new MarginWidget(prompt), DialogRoute::Options{});
    if (!route)
        co_return;
    route->setObjectName(QStringLiteral("networkResumeDialog"));
    m_showingResumeDialog = true;
    m_resumeDialog = route;
    const QVariant value = co_await route->result();
    if (!self)
        co_return;
    // The type is checked first because QVariant::toBool() also converts numbers and strings; only
    // a real boolean true counts as consent, and a dismissal starts nothing.
    if (value.typeId() == QMetaType::Bool && value.toBool())
        m_work.start(resumeBlockedTask());
    m_showingResumeDialog = false;
    m_resumeDialog = nullptr;
}

QCoro::Task<> NetworkStateModel::resumeBlockedTask()
{
    // Connectivity is asked again because it may have dropped while the dialog was open.
    if (platform::Connectivity::instance().current() == platform::NetworkType::none) {
        showToast(QStringLiteral("网络连接失败，无法下载 ~"));
        co_return;
    }
    showToast(QStringLiteral("继续执行阻塞的传输任务 ~"));
    resumeBlockedTaskInternal();
}

// Acts on the flags left by the earlier scans and does not scan again. It shows no toast and does
// not test the connection, which suits the "always" branch; the dialog paths come through
// resumeBlockedTask() for both.
void NetworkStateModel::resumeBlockedTaskInternal()
{
    qDebug() << "resume blocked transfer task ~";
    MobileDataTransfers *transfers = MobileDataTransfers::current();
    if (!transfers)
        return;
    // Storage and album downloads share one resume call, so either flag is enough and the call is
    // made once.
    if (m_storageDownloadBlocked || m_albumDownloadBlocked)
        transfers->resumeAllDownloadInterruptTasks();
    // Interrupted uploads and uploads paused for their size are resumed by different calls, and
    // both can apply in one pass.
    if (m_uploadInterrupted)
        transfers->resumeAllUploadInterruptTasks();
    if (m_largeUploadLimited)
        transfers->resumeUploadingTasksForLimitedNetwork();
}

// Closes only this model's own question, so a network change never closes another page's dialog.
void NetworkStateModel::closeMobilePrompt()
{
    // The pointer is null once the route is destroyed, and the isClosing() test keeps a route
    // already on its way out from being popped a second time.
    if (m_mobilePrompt && !m_mobilePrompt->isClosing())
        m_mobilePrompt->pop();
}

// Popping the route also wakes the coroutine waiting in alertTaskResume(), which then clears the
// flag and the pointer; they are not reset here.
void NetworkStateModel::closeResumeDialog()
{
    if (m_resumeDialog && !m_resumeDialog->isClosing())
        m_resumeDialog->pop();
}
