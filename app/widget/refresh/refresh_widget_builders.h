#pragma once

#include <protocol/file_list_const/refresh_state.h>

#include <functional>

class QWidget;
class CommonLoadingHeader;
class CustomClassicFooter;

// Builds the view a refreshable list shows while its model is empty; nothing keeps the default.
using RefreshStateBuilder = std::function<QWidget *(QWidget *context, RefreshState state)>;

// The header, footer and state views every refreshable list uses unless its page supplies its own.
class RefreshWidgetBuilders
{
public:
    // Extent 60h, trigger distance 70h.
    static CommonLoadingHeader *headerBuilder(QWidget *context);
    // The seven texts in the locale of the context.
    static CustomClassicFooter *footerBuilder(QWidget *context);
    // offline and timeout: the network view; empty: the folder-empty view; otherwise nothing.
    static QWidget *stateBuilder(QWidget *context, RefreshState state);
};
