#pragma once

#include <QString>
#include <QWidget>

class QVariantAnimation;

/**
 * The explanation shown at the top of the screen while the system asks for a permission: the
 * reason in a sentence, then the permission's icon and name, on a white card that slides down
 * from above the screen. It fills the window it is shown on, so the page below takes no taps.
 * Object names: "permissionBanner", "permissionBannerCard", "permissionDescription",
 * "permissionIcon", "permissionTitle".
 */
class PermissionDescBanner : public QWidget
{
    Q_OBJECT
public:
    PermissionDescBanner(QString icon, QString title, QString description, QWidget *window);

    // Where the card's top edge is now: one page height above the screen at the start, 0 in place.
    int cardOffset() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeCard();

    QWidget *m_holder;
    QWidget *m_card;
    QVariantAnimation *m_slide;
};
