#pragma once

// What a list page of NAS files is made of, for the folder pages, the search and the other lists:
// the page-wide helpers (toasts, confirmations, batch outcomes: FilePageEx), the select mode with
// its bottom bars (FileSelectorMixin, SelectionBars, FileListBottomMx, BottomBundle), the tap on a
// row (handleItemClick), the blink on a found entry (FindItemBlinkMx), the shared-space rights
// panel (FileAuthorityOperationMx) and the move progress over a list (FileMovementHeader under a
// FileMovementProvider). Everything else of the kit stays inside it.
#include "list_kit/internal/mixin/file_list_bottom_mx.h"
#include "list_kit/internal/mixin/file_page_ex.h"
#include "list_kit/internal/mixin/file_select_mx.h"
#include "list_kit/internal/mixin/find_item_blink_mx.h"
#include "list_kit/internal/mixin/handle_item_click.h"
#include "list_kit/internal/mixin/selection_bars.h"
#include "list_kit/internal/public_space/file_authority_operation_mx.h"
#include "list_kit/internal/widget/bottom_bundle.h"
#include "list_kit/internal/widget/file_movement_header.h"
#include "list_kit/internal/widget/file_movement_provider.h"
