#pragma once

#include <QWidget>

class QVariantAnimation;

/**
 * The turning discs of the audio pages: one page per entry, the current one in the centre,
 * swiped or animated sideways (300 ms) to another. The current disc turns once per 2 s while
 * playing; when playback stops it either goes back upright (the online pager) or keeps its angle
 * (the single local disc). Object name set by the page.
 */
class AudioDiscPager : public QWidget
{
    Q_OBJECT
public:
    AudioDiscPager(int count, int index, bool keepAngle, QWidget *parent = nullptr);

    int index() const { return m_index; }
    int count() const { return m_count; }
    void setPlaying(bool playing);
    bool turning() const;
    // Slides to the page; pageChanged follows once it is in the centre.
    void animateToPage(int page);

signals:
    void pageChanged(int page);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void settle(int page);

    int m_count;
    int m_index;
    bool m_keepAngle;
    bool m_playing = false;
    qreal m_angle = 0;   // turns, 0..1
    qreal m_offset = 0;  // pages, positive to the left while sliding
    int m_pressX = -1;
    QVariantAnimation *m_turn;
    QVariantAnimation *m_slide;
};
