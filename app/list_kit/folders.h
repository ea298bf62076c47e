#pragma once

// Reaching the folder pages without their classes: the folder page opened at a folder
// (push2DirectDIR), the folder picker opened by route name (FolderPicker), and the picker's image
// selection as a page opened over the picker sees it (ImageSelection).
#include "list_kit/internal/folder_picker.h"
#include "list_kit/internal/image_selection.h"
#include "list_kit/internal/push2_direct_dir.h"
