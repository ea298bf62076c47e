#pragma once

#include <QWidget>

#include <functional>

/**
 * The dark hint bubble "照片放入后自动分类" with a left-pointing arrow and a close icon; a release
 * on the close icon runs onClose. maxBubbleWidth limits the bubble (0: no limit). Object names:
 * "maskText", "maskClose".
 */
class CommonMaskWidget : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("照片放入后自动分类");

    explicit CommonMaskWidget(std::function<void()> onClose = {}, int maxBubbleWidth = 0, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_onClose;
};

// The hint bubble the folder rows place beside the smart-album folder's name.
CommonMaskWidget *buildMaskWidget(std::function<void()> onClose = {}, int maxBubbleWidth = 0);
