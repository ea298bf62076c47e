#pragma once

#include <QWidget>

#include <optional>

class QLabel;

/**
 * The empty state of a page: an illustration, a title, an optional second line and an optional
 * action below them, on white. Object names: "emptyImage", "emptyTitle", "emptyDescription".
 */
class CommonEmptyWidget : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kDefaultImage = QStringLiteral("assets/images/ic_file_empty.png");

    CommonEmptyWidget(QString title, std::optional<QString> imagePath = std::nullopt,
                      std::optional<QString> description = std::nullopt, QWidget *action = nullptr,
                      std::optional<int> actionSpacing = std::nullopt, QWidget *parent = nullptr);

    QString imagePath() const { return m_imagePath; }

private:
    QString m_imagePath;
};
