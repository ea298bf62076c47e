#pragma once

#include "protocol/file_list_const/refresh_state.h"

#include <QCoroTask>

#include <functional>
#include <optional>

class QAbstractItemModel;

/**
 * What a paged list needs of its view model. The model starts in `init`; doRefresh leaves it (the
 * models set `loading` at once and one of finish, offline, timeout, fail or empty when the request
 * ends) and reports failures through state(), not by throwing. New rows reach the list through
 * rows()'s insert signals, never by a reset, so the view keeps its place.
 */
class IRefreshModel
{
public:
    virtual ~IRefreshModel() = default;

    virtual RefreshState state() const = 0;
    virtual bool isEmpty() const = 0;
    virtual int count() const = 0;
    virtual bool nomore() const = 0;
    // refresh true reloads from the first page, false loads the next one; the model calls func to
    // have the view brought up to date; action is a reason code some callers pass.
    virtual QCoro::Task<void> doRefresh(bool refresh = true, std::function<void()> func = {},
                                        std::optional<int> action = std::nullopt) = 0;
    // The rows the list shows, one per item.
    virtual QAbstractItemModel *rows() = 0;
};
