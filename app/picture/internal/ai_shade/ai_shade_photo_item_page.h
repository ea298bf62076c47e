#pragma once

#include <http/request_scope.h>

#include <protocol/entity/nas_file.h>

#include <QCoroTask>
#include <QWidget>

#include <optional>

class AIShadePhotoController;
class LoginState;
class QLabel;
class QPushButton;

/**
 * One NAS photo to colour: the thumbnail, then the full-size picture in a square area, with one
 * button under it. "确定着色" (blue once the full-size picture is shown) has the photo coloured
 * under the modal "正在着色，请稍等片刻哦..." overlay; once the coloured picture is shown the
 * button reads "保存": it asks for a name and opens the folder picker, which saves through this
 * page's controller. Every message of the controller is a toast. Object names:
 * "aiShadePhotoItemPage", "aiShadePhotoArea", "aiShadeSpinner", "aiShadeErrorPicture",
 * "aiShadeAction".
 */
class AIShadePhotoItemPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kShadingText = QStringLiteral("正在着色，请稍等片刻哦...");

    // login: the user the photo is coloured and saved for.
    AIShadePhotoItemPage(NasFile nasFile, LoginState *login, QWidget *parent = nullptr);
    ~AIShadePhotoItemPage() override;

    // The page inside its back guard, as the picker pushes it.
    static QWidget *wrapped(NasFile nasFile, LoginState *login);

    AIShadePhotoController *controller() const { return m_controller; }
    QPushButton *actionButton() const { return m_button; }
    QCoro::Task<std::optional<bool>> handleWindowPop();
    QCoro::Task<> handleAIShade();
    QCoro::Task<> handleAISave();

private:
    void rebuild();
    QCoro::Task<> confirmName(QString name);

    NasFile m_nasFile;
    AIShadePhotoController *m_controller;
    QLabel *m_picture = nullptr;
    QWidget *m_spinner = nullptr;
    QWidget *m_errorPicture = nullptr;
    QPushButton *m_button = nullptr;
    RequestScope m_work;
};
