#pragma once

#include "protocol/entity/file_result.h"
#include "protocol/entity/nas_file.h"

#include <QByteArrayView>
#include <QList>

#include <optional>

// Decoders of the two long answers, the folder listing's rows and the search hits, straight from
// the JSON text of the envelope's data, with the same outcome as decoding the parsed JSON. None
// when the text is not in the form read here (not a list, a row that is no object, a member of a
// type the parsed form reports as an error, a hit sent as text, a repeated member, or any text the
// strict reader leaves to Qt's parser): the caller then decodes the parsed JSON instead.

// The listing's page: every row counted, the entries in order.
std::optional<NasListingPage> listingFromJsonText(QByteArrayView text);
// The hits that carry a folder, a name and a size, in order; other elements are passed over.
std::optional<QList<FileResult>> placeableHitsFromJsonText(QByteArrayView text);
