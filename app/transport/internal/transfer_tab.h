#pragma once

#include <widget/loading/custom_loading.h>

#include <QCoroTask>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

/**
 * A tab of the transfer page. It reports every change of its selection through the page's
 * callback (count, all selected), and count -1 to ask the page to toggle selection mode (a long
 * press on a row). The page drives it through the three operations.
 */
class TransferTab : public QWidget
{
    Q_OBJECT
public:
    using SelectCallback = std::function<void(int count, bool selectedAll)>;

    explicit TransferTab(SelectCallback selectCallback, QWidget *parent = nullptr)
        : QWidget(parent), m_selectCallback(std::move(selectCallback))
    {
    }

    // The page's selection mode changed; leaving it clears the selection.
    virtual void updateSelectState(bool isSelectMode) = 0;
    virtual void selectAll(bool selected) = 0;
    // Deletes the records of the selected rows; completes when done.
    virtual QCoro::Task<> deleteAllSelected() = 0;

    bool isSelectMode() const { return m_isSelectMode; }

protected:
    // What a tab shows while its rows are read (the records may be upgraded first): the module's
    // loading indicator, "加载中...", in the middle of the tab.
    static QWidget *buildLoadingView(const QString &objectName, QWidget *parent)
    {
        auto *box = new QWidget(parent);
        box->setObjectName(objectName);
        box->setAttribute(Qt::WA_StyledBackground);
        box->setStyleSheet(QStringLiteral("#%1{background:white;}").arg(objectName));
        auto *layout = new QVBoxLayout(box);
        layout->setAlignment(Qt::AlignCenter);
        layout->addWidget(CustomLoading::buildLoadingWidget(box), 0, Qt::AlignCenter);
        return box;
    }

    void report(int count, bool selectedAll) const
    {
        if (m_selectCallback)
            m_selectCallback(count, selectedAll);
    }

    bool m_isSelectMode = false;

private:
    SelectCallback m_selectCallback;
};
