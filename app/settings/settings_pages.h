#pragma once

#include <vmodel/feedback_vmodel.h>

class QWidget;
class Session;

// The settings pages, each made for its route: the settings list, the album backup, the permission
// list and the feedback form, which hands the text to the sender. The first two are made for the
// session they are given (none while signed out) and keep to its members.
namespace SettingsPages {

QWidget *settings(Session *session);
QWidget *albumBackup(Session *session);
QWidget *permissions();
QWidget *feedback(FeedbackVModel::Sender sender);

}  // namespace SettingsPages
