#pragma once

#include <vmodel/feedback_vmodel.h>

class QWidget;

// The settings pages, each made for its route: the settings list, the album backup, the permission
// list and the feedback form, which hands the text to the sender.
namespace SettingsPages {

QWidget *settings();
QWidget *albumBackup();
QWidget *permissions();
QWidget *feedback(FeedbackVModel::Sender sender);

}  // namespace SettingsPages
