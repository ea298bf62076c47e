#pragma once

#include <protocol/file_list_const/i_refresh_model.h>

#include <QAbstractListModel>
#include <QCoroSignal>
#include <QStringList>

#include <stdexcept>

// Rows of text that grow by insertion only, as a paged view model's rows do.
class TextRows : public QAbstractListModel
{
public:
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(m_rows.value(index.row())) : QVariant();
    }
    void append(const QStringList &rows)
    {
        if (rows.isEmpty())
            return;
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + rows.size() - 1));
        m_rows += rows;
        endInsertRows();
    }
    void clear()
    {
        if (m_rows.isEmpty())
            return;
        beginRemoveRows({}, 0, int(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
    }

private:
    QStringList m_rows;
};

/**
 * A view model whose loads follow a script: each call of doRefresh takes the next step (the rows
 * it adds, the state it ends in, whether more pages exist), waits for release() when held, and
 * calls the list back as the real models do.
 */
class ScriptedRefreshModel : public QObject, public IRefreshModel
{
    Q_OBJECT
public:
    struct Step
    {
        RefreshState state = RefreshState::finish;
        int rows = 0;
        bool nomore = false;
        bool callBack = true;  // whether the model asks the list to rebuild
        bool raise = false;    // ends by throwing instead
    };

    QList<Step> script;
    QList<bool> calls;  // the refresh flag of every doRefresh
    bool hold = false;
    TextRows m_rows;

    RefreshState state() const override { return m_state; }
    bool isEmpty() const override { return m_rows.rowCount() == 0; }
    int count() const override { return m_rows.rowCount(); }
    bool nomore() const override { return m_nomore; }
    QAbstractItemModel *rows() override { return &m_rows; }
    void setState(RefreshState s) { m_state = s; }

    QCoro::Task<void> doRefresh(bool refresh, std::function<void()> func, std::optional<int>) override
    {
        calls << refresh;
        const Step step = script.isEmpty() ? Step{} : script.takeFirst();
        m_state = RefreshState::loading;
        if (hold)
            co_await qCoro(this, &ScriptedRefreshModel::released);
        if (step.raise)
            throw std::runtime_error("scripted failure");
        if (refresh)
            m_rows.clear();
        QStringList added;
        for (int i = 0; i < step.rows; ++i) added << QStringLiteral("row %1").arg(m_rows.rowCount() + i);
        m_rows.append(added);
        m_nomore = step.nomore;
        m_state = step.state;
        if (step.callBack && func)
            func();
    }

    void release() { emit released(); }

signals:
    void released();

private:
    RefreshState m_state = RefreshState::init;
    bool m_nomore = false;
};
