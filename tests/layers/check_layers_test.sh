#!/usr/bin/env bash
# scripts/check-layers.sh passes on the checkout, and on a copy with an upward include (HTTP
# showing a toast widget) and a sideways one (crash reports reaching into uploads) it fails naming
# both files and lines; an include spelt from the checkout root ("app/vmodel/...") or relative to
# the including file ("../../transport/...") is judged like the usual spelling; upload and download
# sit side by side, so neither may include the other, and so do the viewers and the folder pages; a
# header under another area's internal/ folder is refused even from an area that may use that area;
# an include inside an included .inc fragment is judged, and one through a macro is refused.
# App fetches through one HTTP client: an include of Qt's network access or QCoro's network reply is refused.
set -euo pipefail
root=$1
check="$root/scripts/check-layers.sh"
"$check" "$root" || { echo "FAIL: the checkout itself breaks the area table"; exit 1; }

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
(cd "$root" && find app \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) -print0 |
  xargs -0 cp --parents -t "$copy")
"$check" "$copy" || { echo "FAIL: a plain copy should pass"; exit 1; }

sed -i '1a #include "widget/loading/common_toast.h"' "$copy/app/http/http_client.cpp"
sed -i '1a #include "upload/upload_status.h"' "$copy/app/shell/crash_report/crash_report.cpp"
sed -i '1a #include "app/vmodel/file_list_vmodel.h"' "$copy/app/core/config/config.cpp"
sed -i '1a #include "../../transport/transport_tab_page.h"' "$copy/app/transfer_base/db/download_file.cpp"
sed -i '1a #include <download/internal/downloader/download_task.h>' "$copy/app/upload/upload_status.cpp"
sed -i '1a #include <upload/upload_status.h>' "$copy/app/download/download_manager.cpp"
sed -i '1a #include <protocol/internal/http/file_base_proto.h>' "$copy/app/vmodel/file_list_vmodel.cpp"
sed -i '1a #include <filelist/folder_pages.h>' "$copy/app/viewer/viewer_pages.cpp"
# A fragment the source includes, holding an upward include, and an include through a macro.
printf '%s\n' '// rows of the status table' '#include <widget/loading/common_toast.h>' >"$copy/app/http/status_rows.inc"
sed -i '1a #include "status_rows.inc"' "$copy/app/http/http_data.cpp"
sed -i '1a #include NAS_PLATFORM_HEADER' "$copy/app/http/dio_provider.cpp"
if out=$("$check" "$copy" 2>&1); then
  echo "FAIL: planted includes were not reported"; exit 1
fi
echo "$out"
grep -q '^app/http/http_client.cpp:2: ' <<<"$out" || { echo "FAIL: upward include not named"; exit 1; }
grep -q '^app/shell/crash_report/crash_report.cpp:2: ' <<<"$out" || { echo "FAIL: sideways include not named"; exit 1; }
grep -q '^app/core/config/config.cpp:2: .*(area nas_vmodel)' <<<"$out" ||
  { echo "FAIL: include spelt from the checkout root not named"; exit 1; }
grep -q '^app/transfer_base/db/download_file.cpp:2: .*(area nas_transport)' <<<"$out" ||
  { echo "FAIL: include spelt relative to the file not named"; exit 1; }
grep -q '^app/upload/upload_status.cpp:2: nas_upload .*(area nas_download)' <<<"$out" ||
  { echo "FAIL: upload including download not named"; exit 1; }
grep -q '^app/download/download_manager.cpp:2: nas_download .*(area nas_upload)' <<<"$out" ||
  { echo "FAIL: download including upload not named"; exit 1; }
grep -q '^app/vmodel/file_list_vmodel.cpp:2: nas_vmodel .*internal to area nas_protocol' <<<"$out" ||
  { echo "FAIL: include of another area's internal header not named"; exit 1; }
grep -q '^app/viewer/viewer_pages.cpp:2: nas_viewer .*(area nas_filelist)' <<<"$out" ||
  { echo "FAIL: the viewers including the folder pages not named"; exit 1; }
grep -q '^app/http/status_rows.inc:2: nas_http may not include' <<<"$out" ||
  { echo "FAIL: upward include inside an included fragment not named"; exit 1; }
grep -q '^app/http/dio_provider.cpp:2: includes through a macro' <<<"$out" ||
  { echo "FAIL: include through a macro not named"; exit 1; }
[[ $(grep -c '^app/.*:[0-9]*: ' <<<"$out") -eq 10 ]] || { echo "FAIL: more includes reported than planted"; exit 1; }

# A second HTTP client beside the module's own is refused wherever it is included.
copy2=$(mktemp -d)
trap 'rm -rf "$copy" "$copy2"' EXIT
(cd "$root" && find app \( -name '*.h' -o -name '*.cpp' -o -name CMakeLists.txt \) -print0 |
  xargs -0 cp --parents -t "$copy2")
sed -i '1a #include <QNetworkAccessManager>' "$copy2/app/photo/network_image_loader.cpp"
sed -i '1a #include <QCoroNetworkReply>' "$copy2/app/home/internal/widget/home_image_loader.cpp"
if out=$("$check" "$copy2" 2>&1); then
  echo "FAIL: a second HTTP client was not reported"; exit 1
fi
echo "$out"
grep -q '^app/photo/network_image_loader.cpp:2: fetches beside' <<<"$out" ||
  { echo "FAIL: Qt's network access not named"; exit 1; }
grep -q '^app/home/internal/widget/home_image_loader.cpp:2: fetches beside' <<<"$out" ||
  { echo "FAIL: QCoro's network reply not named"; exit 1; }
echo "PASS"
