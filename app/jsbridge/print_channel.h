#pragma once

#include "jsbridge/internal/base_channel.h"

#include <memory>
#include <vector>

// The actions every channel of the module's kind gets first: the toast.
class ChannelEx
{
public:
    static std::vector<std::unique_ptr<BaseFlutterCall>> injectActions();
};

// "nasPrintChannel": the toast, then the NAS and the phone image pickers.
class PrintChannel : public BaseChannel
{
    Q_OBJECT
public:
    static constexpr const char *kName = "nasPrintChannel";

    explicit PrintChannel(QObject *parent = nullptr);
    static std::unique_ptr<BaseChannel> factory();
};
