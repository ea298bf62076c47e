#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

/**
 * The app bar of a page in multi-selection mode: "取消" on the left, an optional centred title,
 * the caller's actions on the right. Object names: "selectionCancel", "selectionTitle".
 */
class SelectionAppBar : public QWidget
{
    Q_OBJECT
public:
    using ActionsBuilder = std::function<QWidget *(QWidget *parent)>;

    SelectionAppBar(ActionsBuilder actionsBuilder, std::function<void()> onCancel, int toolbarHeight,
                    std::optional<QString> title = std::nullopt, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
