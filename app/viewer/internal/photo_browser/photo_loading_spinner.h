#pragma once

#include <QWidget>

class QVariantAnimation;

/**
 * The gallery's loading spinner: twelve white dots on a circle 40 px across, fading one after
 * the other once every 1.2 s. It turns only while shown. Object name: "photoLoadingSpinner".
 */
class PhotoLoadingSpinner : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kSize = 40;

    explicit PhotoLoadingSpinner(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QVariantAnimation *m_turn;
    int m_lead = 0;  // the opaque dot
};
