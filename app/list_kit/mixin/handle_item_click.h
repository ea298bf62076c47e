#pragma once

#include <protocol/entity/nas_file.h>
#include <vmodel/select_item.h>

#include <QCoroTask>
#include <QList>
#include <QPointer>

#include <functional>

class LoginState;

/**
 * What a tap on a NAS file of a list does: photos open the gallery and audio files the player,
 * each paging through the entries of the same kind on screen; videos go to the host app to play
 * (through the video proxy); documents open the document preview; anything else the page that
 * says the file cannot be previewed. When `login`, the user the list was made for, is suspended,
 * nothing opens. Folders are the caller's.
 *
 * onReload runs only when the gallery closes with true (it changed the list). Completes when the
 * tap has been handled: for photos and audio when their page has closed.
 */
QCoro::Task<> handleItemClick(QPointer<LoginState> login, NasFile file, QList<SelectItem<NasFile>> entries,
                              std::function<void()> onReload);
