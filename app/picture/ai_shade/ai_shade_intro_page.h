#pragma once

#include <login/repository/login_state.h>

#include <QPointer>
#include <QWidget>

/**
 * The first screen of photo colouring: one line of explanation, a before-and-after example and
 * "选择照片", which opens the photo picker above it. Object names: "aiShadeIntroPage",
 * "aiShadeChoosePhoto".
 */
class AIShadeIntroPage : public QWidget
{
    Q_OBJECT
public:
    // login: the user whose photos the picker above it lists.
    explicit AIShadeIntroPage(LoginState *login, QWidget *parent = nullptr);

private:
    QPointer<LoginState> m_login;
};
