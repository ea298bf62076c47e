#pragma once

#include <functional>

class QWidget;

/**
 * The white bar of the audio pages: back at the left (95 design units of leading area) and
 * share at the right, no title. Object names: "audioBack", "audioShare".
 */
class AudioPlayerBar
{
public:
    static QWidget *build(QWidget *page, std::function<void()> onShare);
};
