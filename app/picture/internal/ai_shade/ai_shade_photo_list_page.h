#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class AIShadePhotoListController;
class CommonRefreshWidget;
class LoginState;
class RowThumbnails;

/**
 * "请选择一张照片": every photo of the NAS, newest first, four to a row, 100 more at the end of
 * the list. A tap opens the colouring page for the photo. Object names: "aiShadePhotoListPage",
 * "aiShadePhotoGrid", "aiShadeRetry".
 */
class AIShadePhotoListPage : public QWidget
{
    Q_OBJECT
public:
    explicit AIShadePhotoListPage(LoginState *login, QWidget *parent = nullptr);

    // The page inside its back guard, as the intro page pushes it.
    static QWidget *wrapped(LoginState *login);

    AIShadePhotoListController *controller() const { return m_controller; }
    CommonRefreshWidget *grid() const { return m_list; }
    // Back while the loading overlay shows cancels the load and stays.
    QCoro::Task<std::optional<bool>> handleWindowPop();
    void openPhoto(int index);

private:
    // The user the page is made for; the photo page it opens is made for them too.
    QPointer<LoginState> m_login;
    AIShadePhotoListController *m_controller;
    CommonRefreshWidget *m_list = nullptr;
    RowThumbnails *m_thumbnails = nullptr;
};
