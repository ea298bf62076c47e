#pragma once

#include <home/page/new_home_widget.h>

#include <kit/navigator.h>

// The module's route table.
class AppPages
{
public:
    static constexpr const char *kHome = "/home";
    static QList<kit::GetPage> routes();
    // What the home page opens outside the home module.
    static NewHomeWidget::Links homeLinks();
};
