#pragma once

#include <protocol/file_list_const/i_refresh_model.h>
#include <widget/refresh/common_refresh_base.h>

#include <QPointer>

class FileListModel;
class FileListVModel;
class QListView;

// The folder view model as a paged list's model: its rows are the folder rows' model.
class FileListRefreshModel : public IRefreshModel
{
public:
    FileListRefreshModel(FileListVModel *vmodel, FileListModel *rows);

    RefreshState state() const override;
    bool isEmpty() const override;
    int count() const override;
    bool nomore() const override;
    QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                std::optional<int> action = std::nullopt) override;
    QAbstractItemModel *rows() override;

private:
    QPointer<FileListVModel> m_vmodel;
    FileListModel *m_rows;
};

/**
 * The folder page's refreshable list: the folder rows' own list view (which takes the taps and
 * long presses) under a pinned header, with pull-to-refresh, load-more at the end and the state
 * views. The pulls can be switched off (select mode).
 * Object names: "fileRefreshList", "refreshStickHeader".
 */
class FileRefreshList : public CommonRefreshBase
{
    Q_OBJECT
public:
    FileRefreshList(IRefreshModel *model, QListView *list, QWidget *stickHeader, RefreshStateBuilder stateBuilder,
                    QWidget *parent = nullptr);

    QListView *listView() const { return m_list; }
    QWidget *stickHeader() const { return m_stick; }
    void setPullsEnabled(bool on);

protected:
    QWidget *buildStateWidget(RefreshState state) override;
    void showToast(const QString &message) override;

private:
    QListView *m_list;
    QWidget *m_stick;
    RefreshStateBuilder m_stateBuilder;
};
