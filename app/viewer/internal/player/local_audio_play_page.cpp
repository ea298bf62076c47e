/*
 * Plays a single local file with the same disc and controls as the online page, but talks to the
 * player directly instead of through a model. The constructor builds all widgets at once and puts
 * them behind an empty one in a stack; the result of the load decides whether the player or an
 * error is brought to the front. After that the player's listeners call render(), which copies its
 * state into the disc and the controls.
 */
#include "viewer/internal/player/local_audio_play_page.h"

#include "viewer/internal/player/audio_disc_pager.h"
#include "viewer/internal/player/audio_play_controls.h"
#include "viewer/internal/player/audio_player_bar.h"

#include "viewer/internal/local_file_page_ex.h"
#include <protocol/file_list_const/file_list_const.h>
#include <transfer_ui/share/share_file_util.h>
#include <vmodel/audio_play_wrap.h>
#include <widget/loading/custom_loading.h>
#include <widget/page/common_empty_widget.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

LocalAudioPlayPage::LocalAudioPlayPage(const QVariant &arguments, QWidget *parent)
    : QWidget(parent), m_body(new QStackedLayout)
{
    setObjectName(QStringLiteral("localAudioPlayPage"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    GlobalPlayState::instance().disposed = false;
    filePrint(QStringLiteral("depends change on local-audio-page ~"));
    const QVariantMap map = arguments.toMap();
    // A missing entry becomes an empty string; title() then falls back on the path.
    m_fileName = map.value(QStringLiteral("filename")).toString();
    m_filePath = map.value(QStringLiteral("filePath")).toString();
    // The player takes the plain absolute path of a local file.
    m_player = AudioPlayWrap::init(true, std::nullopt, m_filePath, nullptr, this);

    const QString name = m_fileName;
    const QString path = m_filePath;
    QWidget *bar = AudioPlayerBar::build(this, [this, name, path] {
        // Both values are needed here; the fallback used for the title doesn't apply to sharing.
        if (!name.isEmpty() && !path.isEmpty())
            ShareFileUtil::popPhotoUploadMenu(name, path, this, true);
    });
    auto *content = new QWidget(this);
    m_title = new QLabel(content);
    m_title->setObjectName(QStringLiteral("localAudioTitle"));
    QFont font = m_title->font();
    font.setPixelSize(kit::ScreenUtil::sp(18));
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: #000000;"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setMinimumWidth(1);
    m_title->setText(m_title->fontMetrics().elidedText(title(), Qt::ElideRight, kit::ScreenUtil::w(375 - 140)));
    // One page, so a drag cannot move the disc, and true lets it keep its angle while paused.
    m_disc = new AudioDiscPager(1, 0, true, content);
    m_disc->setObjectName(QStringLiteral("localAudioDisc"));
    m_disc->setFixedHeight(kit::ScreenUtil::h(320));
    m_controls = new AudioPlayControls(content);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(kit::ScreenUtil::w(70), 0, kit::ScreenUtil::w(70), 0);
    titleRow->addWidget(m_title);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, kit::ScreenUtil::h(91), 0, kit::ScreenUtil::h(20));
    column->setSpacing(0);
    column->addLayout(titleRow);
    column->addSpacing(20);
    column->addWidget(m_disc);
    column->addStretch(1);
    column->addWidget(m_controls);

    auto *waiting = new QWidget(this);
    // The order counts: the first widget added is the one shown, so the page stays blank while
    // loading, and the load result brings up the content by its index 1.
    m_body->addWidget(waiting);
    m_body->addWidget(content);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(bar);
    // Gives the stack, made without a parent, its place and its owner.
    page->addLayout(m_body, 1);

    m_player->addListener([this] { render(); },
                          [this] {
                              // At the end the file is wound back to 0 before the controls are
                              // drawn.
                              if (m_player->playState() == PlayState::completed)
                                  m_work.start(m_player->seekPos(0));
                              render();
                          },
                          [this] { render(); });
    connect(m_controls, &AudioPlayControls::seekDragged, this, [this](double fraction) {
        // With a duration of 200000 a fraction of 0.5 seeks to 100000; while the duration is
        // unknown the target is 0.
        m_work.start(m_player->seekPos(qint64(double(m_player->duration().value_or(0)) * fraction)));
    });
    connect(m_controls, &AudioPlayControls::playTapped, this, [this] {
        const PlayState state = m_player->playState();
        filePrint(QStringLiteral("current player state is ") + playStateText(state));
        // States other than these three are ignored: the file is loaded once below, and a tap
        // doesn't load it again.
        if (state == PlayState::playing)
            m_work.start(m_player->pause());
        else if (state == PlayState::completed || state == PlayState::paused)
            m_work.start(m_player->resume());
    });

    // The first start; later renders never start the source again.
    const QPointer<LocalAudioPlayPage> self(this);
    m_work.start(m_player->load(), [self](AudioLoadResult result) {
        // The load may finish after the page has been closed; none of its widgets may be touched
        // then.
        if (!self)
            return;
        filePrint(QStringLiteral("current snapshot:") + QString::number(int(result)) + QStringLiteral(" ~"));
        CustomLoading::dismiss();
        if (result == AudioLoadResult::started) {
            self->m_body->setCurrentIndex(1);
            // Brings the controls up to date at the moment they become visible, without waiting
            // for the next listener call.
            self->render();
            return;
        }
        // Reached for any result but started. The widget is made without a parent and belongs to
        // the page once it is in the stack, where it is selected directly instead of by index.
        auto *error =
            new CommonEmptyWidget(QStringLiteral("文件打开错误～"), QStringLiteral("assets/images/ic_file_empty.png"));
        error->setObjectName(QStringLiteral("localAudioError"));
        self->m_body->addWidget(error);
        self->m_body->setCurrentWidget(error);
    });
}

LocalAudioPlayPage::~LocalAudioPlayPage()
{
    // Done in the destructor's body, while the disc and the controls still exist: child widgets
    // are deleted only later, by the base class, so a listener called during dispose() still finds
    // them.
    m_player->dispose();
}

QString LocalAudioPlayPage::title() const
{
    // Without a given name the one taken from the path is shown.
    return m_fileName.isEmpty() ? LocalFilePageEx::getFileName(m_filePath) : m_fileName;
}

void LocalAudioPlayPage::render()
{
    // Read once, so the disc and the play button cannot disagree within a render. The title isn't
    // touched here, as the file never changes.
    const bool playing = m_player->playState() == PlayState::playing;
    m_disc->setPlaying(playing);
    m_controls->display(m_player->progress(), m_player->position(), m_player->duration(), playing);
}
