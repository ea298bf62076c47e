/*
 * Joins the playback model to the disc pager and the controls of the online audio page. The
 * model's changed signal leads to render(), which starts the load while the model is in its
 * initial state, builds the content once that is over and from then on copies the model's state
 * into the widgets. A change of file goes the other way: the buttons and the automatic advance
 * only animate the pager, and its pageChanged then makes the model select the entry. The model's
 * index therefore follows the disc that has come to rest.
 */
#include "viewer/internal/player/audio_play_page.h"

#include "viewer/internal/player/audio_disc_pager.h"
#include "viewer/internal/player/audio_play_controls.h"
#include "viewer/internal/player/audio_player_bar.h"

#include <download/download_manager.h>
#include <login/repository/login_state.h>
#include <protocol/entity/nas_file_list.h>
#include <protocol/file_list_const/file_list_const.h>
#include <transfer_ui/share/share_file_util.h>
#include <vmodel/audio_play_vmodel.h>
#include <widget/loading/custom_loading.h>

#include <kit/screen_util.h>

#include <QLabel>
#include <QVBoxLayout>

AudioPlayPage::AudioPlayPage(const QVariant &arguments, LoginState *login, DownloadManager *downloads, QWidget *parent)
    : QWidget(parent), m_downloads(downloads)
{
    setObjectName(QStringLiteral("audioPlayPage"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    const NasFileList list = arguments.value<NasFileList>();
    m_startIndex = list.index;
    m_audioFiles = list.files;
    m_model = new AudioPlayVModel(m_startIndex, m_audioFiles, login, this);
    const QPointer<AudioPlayPage> self(this);
    m_model->autoPlayNext = [self](AudioPlayVModel *model) {
        // The page may be gone, and m_pager is null until build() has run. From index 1 of 3 this
        // slides to 2, and pageChanged then selects that entry; at the last entry nothing moves.
        if (self && self->m_pager && model->canNext())
            self->m_pager->animateToPage(model->index() + 1);
    };
    filePrint(QStringLiteral("didPush audioPlayer"));

    QWidget *bar = AudioPlayerBar::build(this, [this] {
        // The file on screen, which is the one the user means (the pager may have moved on).
        if (const std::optional<NasFileItem> item = m_model->currentAudio())
            m_work.start(ShareFileUtil::checkExitAndShare(item->file, m_downloads));
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(bar);
    // Has to stay the second item of the column, right after the bar: build() removes it by that
    // position.
    column->addStretch(1);
    connect(m_model, &AudioPlayVModel::changed, this, [this] { render(); });
    // Called by hand once to set off the load; the connection comes first so that changes reported
    // during the load already reach render().
    render();
}

// Runs once, from the first render after the initial state, because the pager takes its number of
// pages when it is made and cannot change it later.
void AudioPlayPage::build()
{
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("audioContent"));
    m_title = new QLabel(m_content);
    m_title->setObjectName(QStringLiteral("audioTitle"));
    QFont font = m_title->font();
    font.setPixelSize(kit::ScreenUtil::sp(18));
    font.setWeight(QFont::Bold);
    m_title->setFont(font);
    m_title->setStyleSheet(QStringLiteral("color: #000000;"));
    m_title->setAlignment(Qt::AlignCenter);
    // Replaces the minimum a label derives from its text, so a long name cannot force the page
    // wider.
    m_title->setMinimumWidth(1);
    // false: a disc goes back upright when playback stops.
    m_pager = new AudioDiscPager(m_model->count(), m_model->index(), false, m_content);
    m_pager->setObjectName(QStringLiteral("audioPager"));
    m_pager->setFixedHeight(kit::ScreenUtil::h(320));
    m_controls = new AudioPlayControls(m_content);

    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(kit::ScreenUtil::w(70), 0, kit::ScreenUtil::w(70), 0);
    titleRow->addWidget(m_title);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, kit::ScreenUtil::h(91), 0, kit::ScreenUtil::h(20));
    column->setSpacing(0);
    column->addLayout(titleRow);
    column->addSpacing(kit::ScreenUtil::h(20));
    column->addWidget(m_pager);
    column->addStretch(1);
    column->addWidget(m_controls);
    // The cast holds because the constructor installed a QVBoxLayout. takeAt() gives up ownership
    // of the item, hence the delete.
    auto *page = static_cast<QVBoxLayout *>(layout());
    delete page->takeAt(1);  // the stretch that held the place while the list was prepared
    page->addWidget(m_content, 1);

    // Arrives after the slide has ended and only for a new page, so a drag that springs back
    // doesn't restart the current file.
    connect(m_pager, &AudioDiscPager::pageChanged, this, [this](int index) {
        filePrint(QStringLiteral("switch to page ") + QString::number(index));
        m_work.start(m_model->select(index));
    });
    // Used for dragging and for letting go, so playback follows the finger. With a duration of
    // 200000 a fraction of 0.25 seeks to 50000; without a current player or a known duration the
    // result is 0.
    const auto seek = [this](double fraction) {
        AudioPlayWrap *current = m_model->current();
        const qint64 duration = current ? current->duration().value_or(0) : 0;
        m_model->seek2Position(qint64(double(duration) * fraction));
    };
    connect(m_controls, &AudioPlayControls::seekDragged, this, seek);
    connect(m_controls, &AudioPlayControls::seekReleased, this, seek);
    connect(m_controls, &AudioPlayControls::playTapped, this, [this] { onPlayTapped(); });
    connect(m_controls, &AudioPlayControls::prevTapped, this, [this] {
        // Only the pager is moved here. At index 0 there is nothing before, so a toast is shown
        // and playback is left alone.
        if (m_model->canPrev())
            m_pager->animateToPage(m_model->index() - 1);
        else
            showToast(QStringLiteral("没有更多了"));
    });
    connect(m_controls, &AudioPlayControls::nextTapped, this, [this] {
        if (m_model->canNext())
            m_pager->animateToPage(m_model->index() + 1);
        else
            showToast(QStringLiteral("没有更多了"));
    });
}

void AudioPlayPage::onPlayTapped()
{
    const PlayState state = m_model->playState();
    filePrint(QStringLiteral("current player state is ") + playStateText(state));
    switch (state) {
        case PlayState::playing:
            m_model->pause();
            break;
        case PlayState::completed:
        // A finished file and a paused one are both continued through the model.
        case PlayState::paused:
            m_model->resume();
            break;
        case PlayState::init:
            // Nothing has been loaded yet, so the tap starts the load; the entry may have no
            // player at this point.
            if (AudioPlayWrap *current = m_model->current())
                m_work.start(current->load());
            break;
        // A tap is ignored in these states.
        case PlayState::stop:
        case PlayState::error:
            break;
    }
}

void AudioPlayPage::render()
{
    if (m_model->loadState() == PageLoadState::init) {
        // There is nothing to show yet. The model's changed signal brings control back here later.
        m_work.start(m_model->loadAudio());
        return;
    }
    CustomLoading::dismiss();
    if (!m_content)
        build();
    const std::optional<NasFileItem> item = m_model->currentAudio();
    const QString name = item ? item->file.name.value_or(QString()) : QString();
    // Cut by the label's own font metrics to 375 - 140 = 235 design units, the design width less
    // the margins of 70 on each side of the title row.
    m_title->setText(m_title->fontMetrics().elidedText(name, Qt::ElideRight, kit::ScreenUtil::w(375 - 140)));
    const bool playing = m_model->isPlaying();
    // Repeating the same state has no effect in the pager, so this can run on each render.
    m_pager->setPlaying(playing);
    m_controls->display(m_model->progress(), m_model->pos(), m_model->total(), playing);
}
