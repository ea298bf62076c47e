// The NAS protocol answers: the relay's envelope, the NAS envelope inside it, and every entity the
// answers decode to (listing rows, size and MD5, search hits, rights, albums, the volume).

#include "fuzz_support.h"

#include <http/http_response.h>
#include <protocol/entity/file_result.h>
#include <protocol/entity/nas_album.h>
#include <protocol/entity/nas_file.h>
#include <protocol/entity/volume_info_entity.h>
#include <protocol/http/file_http_client.h>
#include <protocol/http/list_protos.h>
#include <protocol/http/nas_response.h>
#include <protocol/internal/http/file_protos.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::useScratchDocuments();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QVariant value = fuzz::decoded(fuzz::bytes(data, size));
    if (value.typeId() != QMetaType::QVariantMap)
        return 0;
    const QVariantMap outer = value.toMap();
    const HttpResponse http = HttpResponse::fromJson(outer);
    const CommonNasResponse envelope = CommonNasResponse::fromHttpResponse(http);
    envelope.toJson();
    CommonNasResponse::fromJson(outer);

    const FileListResponse listing = FileListProto::parse(envelope);
    FileHttpClient::composeFromListing(listing).toString();
    DirStatProto::parse(envelope).toString();
    FileFindProto::parse(envelope).toString();
    OpenAIProto::parse(envelope).toString();
    FileHttpClient::volumeFrom(http);

    // Each member of the data as every entity, whatever it holds.
    const QVariantMap inner = envelope.data.typeId() == QMetaType::QVariantMap ? envelope.data.toMap() : outer;
    RawDir::fromJson(inner);
    FileSizeMD5Data::fromJson(inner);
    FileAuth::fromJson(inner);
    NasAlbum::fromJson(inner);
    VolumeInfoEntity::fromJson(inner);
    const FileResult hit = FileResult::fromJson(QVariant(inner));
    hit.toNasFile();
    hit.beginOfDay();
    hit.compareTo(FileResult::fromJson(QVariant(outer)));
    if (const auto raw = RawDir::fromJson(inner))
        NasFile::fromRaw(*raw);
    return 0;
}
