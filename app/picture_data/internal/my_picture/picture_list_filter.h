#pragma once

#include <protocol/entity/file_result.h>

#include <QList>

#include <optional>

// The photos a picture list shows of one answer, in answer order: unfinished uploads (".crash"),
// entries without a name and the copies inside smart-album folders are left out; photos placed
// directly in the smart-album root stay.
QList<FileResult> filterPictureList(const std::optional<QList<FileResult>> &data);
