#pragma once

#include <QCoroTask>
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
    void report(int count, bool selectedAll) const
    {
        if (m_selectCallback)
            m_selectCallback(count, selectedAll);
    }

    bool m_isSelectMode = false;

private:
    SelectCallback m_selectCallback;
};
