#pragma once

// The folder pages, as the route table makes and watches them: the folder list (FileListPage),
// the shared-space folder (PublicSpaceChildPage), the folder and image picker (FileSelectPage),
// the back step every routed page answers (RoutePageMx) and the route observer that counts the
// pages' inner levels (RoutePopObserver). Other areas reach these pages by route name.
#include "filelist/internal/page/file_list_page.h"
#include "filelist/internal/page/file_select/file_select_page.h"
#include "filelist/internal/page/mixin/route_page_mx.h"
#include "filelist/internal/page/public_space/public_space_child_page.h"
#include "filelist/internal/widget/route_pop_observer.h"
