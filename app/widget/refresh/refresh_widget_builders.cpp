/*
 * Static factories for the default views of a refreshable list: a loading header, a footer with
 * localized texts, and a view chosen by the state of an empty list. The context is not passed on
 * as a parent, so the caller takes over the new widget and has to place it.
 */
#include "widget/refresh/refresh_widget_builders.h"

#include "widget/internal/refresh/common_loading_header.h"
#include "widget/internal/refresh/custom_classic_footer.h"
#include "widget/page/common_empty_widget.h"
#include "widget/page/common_network_widget.h"
#include <core/generated/l10n.h>

CommonLoadingHeader *RefreshWidgetBuilders::headerBuilder(QWidget *context)
{
    Q_UNUSED(context)
    return new CommonLoadingHeader();
}

CustomClassicFooter *RefreshWidgetBuilders::footerBuilder(QWidget *context)
{
    // The locale the routed app resolved reaches every widget below it.
    const S s(context ? context->locale() : S::defaultLocale());
    // Without a context the texts come in the default locale. They are looked up once, when the
    // footer is made.
    CustomClassicFooter::Texts texts;
    texts.loadText = s.load_text();
    texts.loadReadyText = s.release_to_load_text();
    texts.loadingText = s.loading_text();
    texts.loadedText = s.load_success();
    texts.loadFailedText = s.load_failure();
    texts.noMoreText = s.nomore_text();
    texts.infoText = s.update_time_format();
    return new CustomClassicFooter(texts);
}

QWidget *RefreshWidgetBuilders::stateBuilder(QWidget *context, RefreshState state)
{
    Q_UNUSED(context)
    switch (state) {
    case RefreshState::offline:
    case RefreshState::timeout:
        // No retry control: the user retries by pulling down.
        return new CommonNetworkWidget(QStringLiteral("您的网络走丢了~"), {}, false);
    case RefreshState::empty:
        return new CommonEmptyWidget(QStringLiteral("这里没有更多文件夹了哦～"),
                                     QStringLiteral("assets/images/ic_folder_empty.png"));
    default:
        return nullptr;
    }
}
