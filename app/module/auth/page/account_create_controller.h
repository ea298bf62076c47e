#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

/**
 * The state of the sub-account creation page: the typed mobile number, the code countdown and the
 * capacity the main account can still give (whole GB, -1 until known). Lives as long as the page;
 * closing it stops the countdown. changed() follows every change.
 */
class AccountCreateController : public QObject
{
    Q_OBJECT
public:
    static constexpr int kCountdownSeconds = 60;

    explicit AccountCreateController(QObject *parent = nullptr);
    ~AccountCreateController() override;

    int countdown() const { return m_countdown; }
    bool isCounting() const { return m_isCounting; }
    const QString &inputMobile() const { return m_inputMobile; }
    int volumeLeft() const { return m_volumeLeft; }
    // "剩余可配<n>GB", none while the capacity left is unknown.
    std::optional<QString> volumeText() const;

    void updateMobile(const QString &text);
    static bool verifyMobileNum(const QString &text);
    static bool checkVerifyCode(const std::optional<QString> &text);
    static bool verifyPassword(const std::optional<QString> &text);
    bool verifyVolumeInput(const std::optional<QString> &text) const;
    void startTimer();
    QCoro::Task<void> fetchVolumeLeft();
    // Loads the capacity left once.
    void onInit();

    // The length of one countdown tick (tests shorten it).
    static void setTickIntervalMs(int ms);

signals:
    void changed();

private:
    int m_countdown = 0;
    bool m_isCounting = false;
    QString m_inputMobile;
    int m_volumeLeft = -1;
    QTimer *m_timer = nullptr;
};
