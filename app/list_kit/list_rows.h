#pragma once

// The rows of a list of NAS files, for any page that shows one: the row painter of the folder
// list and of the shared space (FileItemDelegate, FileChildListItemWidget with its
// FileChildRowSource), the thumbnails a row shows (RowThumbnails) and the press area a row or a
// bar puts under its icons (TapArea).
#include "list_kit/internal/mixin/file_item_delegate.h"
#include "list_kit/internal/mixin/row_thumbnails.h"
#include "list_kit/internal/public_space/file_child_list_item_widget.h"
#include "list_kit/internal/public_space/file_child_row_source.h"
#include "list_kit/internal/widget/tap_area.h"
