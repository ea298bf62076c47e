#pragma once

#include <QWidget>

/**
 * The card shown after an activation and its login: "您已激活" and the product name, the invitation
 * to try the NAS from a PC, the "立即体验" pill and a close button under the card.
 * Object names "activeSuccessJump" and "activeSuccessClose".
 */
class ActiveSuccessDialog : public QWidget
{
    Q_OBJECT
public:
    explicit ActiveSuccessDialog(QWidget *parent = nullptr);

    // Closes the dialog, then opens the PC introduction (when its page exists).
    void jumpButtonPressed();
};
