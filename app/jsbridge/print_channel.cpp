/*
 * Assembles the print channel's actions: the shared ones from ChannelEx come first, then the two
 * image pickers, and buildActions() takes them over as one list.
 */
#include "jsbridge/print_channel.h"

#include "jsbridge/internal/native_toast_action.h"
#include "jsbridge/internal/open_image_selector_action.h"
#include "jsbridge/internal/open_local_image_selector_action.h"

std::vector<std::unique_ptr<BaseFlutterCall>> ChannelEx::injectActions()
{
    std::vector<std::unique_ptr<BaseFlutterCall>> actions;
    actions.push_back(std::make_unique<NativeToastAction>());
    return actions;
}

PrintChannel::PrintChannel(QObject *parent) : BaseChannel(QString::fromLatin1(kName), parent)
{
    std::vector<std::unique_ptr<BaseFlutterCall>> actions = ChannelEx::injectActions();
    actions.push_back(std::make_unique<OpenImageSelectorAction>());
    actions.push_back(std::make_unique<OpenLocalImageSelectorAction>());
    buildActions(std::move(actions));
}

std::unique_ptr<BaseChannel> PrintChannel::factory()
{
    // Made without a QObject parent, so the returned unique_ptr is the sole owner.
    return std::make_unique<PrintChannel>();
}
