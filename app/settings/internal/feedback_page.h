#pragma once

#include <http/request_scope.h>
#include <vmodel/feedback_vmodel.h>

#include <QCoroTask>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

/**
 * "问题反馈": up to 100 characters of the user's problem, sent through the crash-report service.
 * After a send that arrived it shows "提交成功" and closes; a failed send leaves the text in place.
 * A tap outside the field hides the keyboard. Object names: "feedbackPage", "feedbackInput",
 * "feedbackCounter", "feedbackSubmit".
 */
class FeedbackPage : public QWidget
{
    Q_OBJECT
public:
    explicit FeedbackPage(FeedbackVModel::Sender sender, QWidget *parent = nullptr);

    QPlainTextEdit *input() const { return m_input; }
    QCoro::Task<void> onTap();

signals:
    void submitted(FeedbackSubmitResult result);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void onTextChanged();

    FeedbackVModel *m_model;
    QPlainTextEdit *m_input = nullptr;
    QLabel *m_counter = nullptr;
    QPushButton *m_submit = nullptr;
    RequestScope m_work;
};
