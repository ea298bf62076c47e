/*
 * Runs the colouring of one photo, from loading it to choosing where the result is saved. The
 * constructor connects the controller, draws the first state and starts the load; after that each
 * updated() signal makes rebuild() derive the picture, the spinner and the button from the
 * controller's state. The button starts colouring or saving, depending on that state. Saving goes
 * through a name dialog and confirmName() to the folder picker, which receives its data from the
 * controller. The coroutines started here run in m_work, and those that wait check that the page
 * still exists before touching it.
 */
#include "picture/internal/ai_shade/ai_shade_photo_item_page.h"

#include <ai_shade/ai_shade_photo_controller.h>
#include <find_data/find_highlight.h>
#include <protocol/entity/file_select_bundle.h>
#include <protocol/file_list_const/file_list_const.h>
#include <widget/appbar/common_text_app_bar.h>
#include <widget/dialog/common_prompt_widget.h>
#include <widget/dialog/dialog_route.h>
#include <widget/input/common_input_dialog.h>
#include <widget/loading/custom_loading.h>
#include <widget/package_asset_image.h>
#include <widget/widget_style.h>
#include <widget/window_mx.h>

#include <kit/navigator.h>
#include <kit/screen_util.h>

#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QCoro::Task<std::optional<bool>> aiShadeItemBack(QPointer<AIShadePhotoItemPage> page)
{
    // The pointer is the coroutine's own copy, so it can be tested even after the page is deleted.
    // A page that is gone has nothing to cancel and lets the pop go ahead.
    if (!page)
        co_return true;
    const std::optional<bool> leave = co_await page->handleWindowPop();
    co_return leave;
}

// A tap anywhere on the watched widget runs the action.
class AIShadeTapFilter : public QObject
{
public:
    AIShadeTapFilter(std::function<void()> action, QObject *parent) : QObject(parent), m_action(std::move(action)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The release of any mouse button counts. Returning false leaves the event to the watched
        // widget as well.
        if (event->type() == QEvent::MouseButtonRelease && m_action)
            m_action();
        return false;
    }

private:
    std::function<void()> m_action;
};

}  // namespace

AIShadePhotoItemPage::AIShadePhotoItemPage(NasFile nasFile, LoginState *login, QWidget *parent)
    : QWidget(parent), m_nasFile(std::move(nasFile)), m_controller(new AIShadePhotoController(login, this))
{
    setObjectName(QStringLiteral("aiShadePhotoItemPage"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#aiShadePhotoItemPage{background:white;}"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildCommonTextAppBar(QStringLiteral("照片着色"), {}, this));

    // The square photo area and its layers: the picture, the error picture and the spinner.
    auto *area = new QWidget(this);
    area->setObjectName(QStringLiteral("aiShadePhotoArea"));
    area->setFixedSize(375_w, 375_w);
    // The area has no layout: each layer gets the full rectangle once, which is enough because the
    // area's size is fixed. Siblings stack in the order they are created, so the error picture
    // covers the photo and the spinner covers both.
    m_picture = new QLabel(area);
    m_picture->setGeometry(area->rect());
    m_picture->setAlignment(Qt::AlignCenter);
    m_errorPicture = new QLabel(area);
    m_errorPicture->setObjectName(QStringLiteral("aiShadeErrorPicture"));
    m_errorPicture->setGeometry(area->rect());
    m_errorPicture->setAttribute(Qt::WA_StyledBackground);
    m_errorPicture->setStyleSheet(QStringLiteral("background:#F8F8F8;"));
    static_cast<QLabel *>(m_errorPicture)->setAlignment(Qt::AlignCenter);
    static_cast<QLabel *>(m_errorPicture)
        ->setPixmap(PackageAssetImage(QStringLiteral("assets/images/my_picture/ic_load_error.png"))
                        .pixmap(QSize(120_w, 120_w)));
    QPointer<AIShadePhotoController> controller(m_controller);
    // The filter is a child of the label it watches, so the two go together. While the spinner is
    // visible it lies over this label and takes the mouse, so a tap cannot start another reload.
    m_errorPicture->installEventFilter(new AIShadeTapFilter(
        [this, controller] {
            if (controller)
                m_work.start(controller->reload());
        },
        m_errorPicture));
    m_spinner = new QWidget(area);
    m_spinner->setObjectName(QStringLiteral("aiShadeSpinner"));
    m_spinner->setGeometry(area->rect());
    auto *spinnerBox = new QVBoxLayout(m_spinner);
    spinnerBox->addWidget(CustomLoading::buildLoadingWidget(m_spinner), 0, Qt::AlignCenter);
    column->addWidget(area, 0, Qt::AlignHCenter);
    column->addSpacing(20_h);

    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("aiShadeAction"));
    m_button->setFixedSize(315_w, 48_h);
    m_button->setFont(WidgetStyle::TextStyle{16, 500}.font());
    connect(m_button, &QPushButton::clicked, this, [this] {
        // The comparisons depend on the declared order of PhotoState, so reordering the enum
        // changes what the button does. The higher threshold is tested first because a state that
        // passes it would pass the lower one too. Below success a click is ignored here; the
        // button itself is not disabled, even when drawn grey.
        const int state = int(m_controller->state());
        if (state >= int(PhotoState::memorySuccess))
            m_work.start(handleAISave());
        else if (state >= int(PhotoState::success))
            m_work.start(handleAIShade());
    });
    column->addWidget(m_button, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(m_controller, &AIShadePhotoController::updated, this, &AIShadePhotoItemPage::rebuild);
    connect(m_controller, &AIShadePhotoController::responseErrorChanged, this, [](const ResponseError &error) {
        // Here an answer without a usable message means the colouring did not finish.
        WindowMx::errorToast(error.code, QStringLiteral("着色未完成，请重试～"), error.message);
    });
    // The connections come before this point so that nothing the load reports is missed. The first
    // rebuild() gives the button its text and colours, which are set nowhere else, and hides the
    // error picture.
    rebuild();
    m_work.start(m_controller->startLoad(m_nasFile));
}

AIShadePhotoItemPage::~AIShadePhotoItemPage() = default;

QWidget *AIShadePhotoItemPage::wrapped(NasFile nasFile, LoginState *login)
{
    // The back callback holds a guarded pointer rather than the page itself, so it can be called
    // after the page is deleted.
    auto *page = new AIShadePhotoItemPage(std::move(nasFile), login);
    QPointer<AIShadePhotoItemPage> guard(page);
    return wrapWillPopScope(page, [guard] { return aiShadeItemBack(guard); });
}

// Works out the whole look from the controller each time and keeps nothing between calls, so it
// can run as often as the controller reports.
void AIShadePhotoItemPage::rebuild()
{
    const PhotoState state = m_controller->state();
    QImage shown;
    bool spinner = false;
    switch (state) {
        case PhotoState::init:
            spinner = true;
            break;
        case PhotoState::thumbLoad:
            shown = m_controller->thumbImage();
            // Without a thumbnail the area would be blank, so the spinner shows even if the
            // controller does not ask for it.
            spinner = m_controller->loadingVisible() || shown.isNull();
            break;
        case PhotoState::originLoad:
            shown = m_controller->thumbImage();
            spinner = true;
            break;
        case PhotoState::error:
            spinner = m_controller->loadingVisible();
            break;
        case PhotoState::success:
        // The original stays on screen during memoryLoad, until the coloured picture can replace
        // it.
        case PhotoState::memoryLoad:
            shown = m_controller->originImage();
            break;
        case PhotoState::memorySuccess:
            shown = m_controller->memoryImage();
            break;
    }
    const QSize area = m_picture->size();
    if (shown.isNull()) {
        m_picture->clear();
    } else {
        const qreal ratio = devicePixelRatioF();
        // Scaled in device pixels and then marked with the ratio, so it stays sharp on dense
        // screens. With an area of 375 and a ratio of 2, a 4000 by 3000 photo becomes 750 by 562
        // pixels and takes up 375 by 281 on the page.
        QPixmap pixmap = QPixmap::fromImage(shown.scaled(area * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        m_picture->setPixmap(pixmap);
    }
    m_errorPicture->setVisible(state == PhotoState::error);
    m_spinner->setVisible(spinner);
    m_spinner->raise();

    m_button->setText(m_controller->isAILoadSuccess() ? QStringLiteral("保存") : QStringLiteral("确定着色"));
    m_button->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:%2px;}")
            .arg(m_controller->isOriginLoadSuccess() ? QStringLiteral("#109DFF") : QStringLiteral("#DDDDDD"))
            .arg(10_r));
}

QCoro::Task<> AIShadePhotoItemPage::handleAIShade()
{
    QPointer<AIShadePhotoItemPage> self(this);
    QPointer<AIShadePhotoController> controller(m_controller);
    CustomLoading::show(kShadingText, true);
    const bool ok = co_await m_controller->startAIShade();
    // Dismissed before the check below, because the overlay is not a member of this page and must
    // also go when the page has gone during the wait.
    CustomLoading::dismiss();
    if (!self || !controller)
        co_return;
    m_controller->cancelTimer();
    // rebuild() keeps showing the original in this state. After a failed attempt the state is not
    // changed here.
    if (ok)
        m_controller->updateState(PhotoState::memoryLoad);
}

QCoro::Task<std::optional<bool>> AIShadePhotoItemPage::handleWindowPop()
{
    // Back during a running request closes the overlay, cancels the request and keeps the page;
    // with no overlay showing, Back leaves.
    if (CustomLoading::isShow()) {
        CustomLoading::dismiss();
        m_controller->cancelRequestImmediately();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> AIShadePhotoItemPage::handleAISave()
{
    QPointer<AIShadePhotoItemPage> self(this);
    // The callback has to close the dialog, but it is passed to the dialog's constructor, before
    // the pointer exists. Both share this holder, which is filled right after construction and
    // turns null when the dialog is deleted.
    auto holder = std::make_shared<QPointer<CommonInputDialog>>();
    auto *dialog = new CommonInputDialog(
        [self, holder](InputResult result) {
            if (!self)
                return;
            const QString name = result.input.value_or(QString());
            if (result.code != InputCode::cancel) {
                // A rejected name returns before the close below, so the dialog stays open for
                // another try. Cancel skips these checks, since its text does not matter.
                if (!isFileNameLegal(name)) {
                    showToast(QStringLiteral("文件名格式非法，请重新输入"));
                    return;
                }
                fPrint(QStringLiteral("current input.bytes.len: ") + QString::number(getByteLengthByUtf8(name)));
                if (isExpandInputMaxLength(name)) {
                    showToast(QStringLiteral("文件名过长，请重新输入"));
                    return;
                }
            }
            if (*holder)
                (*holder)->close();
            if (result.code == InputCode::cancel || name.isEmpty())
                return;
            // The callback is a plain function and cannot wait, so the remaining steps run as
            // their own task in m_work.
            self->m_work.start(self->confirmName(name));
        },
        QStringLiteral("请输入新文件的名称"), m_controller->createFileName(), QStringLiteral("重命名"),
        QStringLiteral("取消"), QStringLiteral("确定"), this);
    *holder = dialog;
    DialogRoute *route = dialog->open();
    // With no route to follow, the dialog is deleted here; otherwise it goes when its route is
    // destroyed. This coroutine does not wait for the answer, which arrives in the callback above.
    if (!route) {
        dialog->deleteLater();
        co_return;
    }
    connect(route, &QObject::destroyed, dialog, &QObject::deleteLater);
    co_return;
}

QCoro::Task<> AIShadePhotoItemPage::confirmName(QString name)
{
    QPointer<AIShadePhotoItemPage> self(this);
    if (fileSuffix(name) != fileSuffix(m_nasFile.name)) {
        auto *prompt = new CommonPromptWidget(QStringLiteral("确认更改文件类型吗？"),
                                              QStringLiteral("更改文件类型后，可能导致文件不可用"));
        DialogRoute *dialog = DialogRoute::open(prompt, DialogRoute::Options{});
        const QVariant answer = co_await dialog->result();
        // Only a real bool counts as an answer. toBool() alone would also turn other values, such
        // as a nonzero number, into a yes.
        if (!self || answer.typeId() != QMetaType::Bool || !answer.toBool())
            co_return;
    }
    // The name is set before pickerData() is called, so the bundle is made with the controller
    // already knowing it.
    m_controller->setNewFileName(name);
    FileSelectBundle bundle;
    bundle.action = FileSelectAction::aiShade;
    bundle.data = m_controller->pickerData();
    bundle.directory = QStringLiteral("/");
    if (kit::Navigator *navigator = kit::Navigator::of(this))
        navigator->pushNamed(QStringLiteral("/file/selector"), QVariant::fromValue(bundle));
}
