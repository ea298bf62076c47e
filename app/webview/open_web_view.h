#pragma once

#include "webview/common_web_view.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

#include <optional>

class QWidget;

/**
 * Opens the in-app web page on the root navigator, without a transition, and completes when it
 * closes: with true when the page closed itself (back with no history left), otherwise with
 * nothing. With replace the current page goes first. An address that is not http or https opens
 * nothing and completes at once with nothing.
 */
QCoro::Task<QVariant> openWebView(QWidget *context, QString url, std::optional<QString> title = std::nullopt,
                                  std::optional<JavascriptOpts> opts = std::nullopt,
                                  CommonWebView::Delegate delegate = {}, bool replace = false);

// The page openWebView pushes, for a named route: the web page wrapped so that a system back steps
// back in its history first.
QWidget *buildWebViewPage(QString url, std::optional<QString> title = std::nullopt,
                          std::optional<JavascriptOpts> opts = std::nullopt, CommonWebView::Delegate delegate = {});

// The PC introduction page, sliding in from the right.
void openPcIntroducePage();
