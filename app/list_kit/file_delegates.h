#pragma once

// What a page does with a NAS file beyond showing it: download it (FileDownloadDelegate), open it
// in a viewer or another app (FileOpenDelegate), upload into a folder and hear of finished uploads
// (FileUploadDelegate, UploadFlowControllerWrap, FileUploadListenMixin), and the question before a
// transfer over mobile data (MobileDataQuestion).
#include "list_kit/internal/file_delegate/file_download_delegate.h"
#include "list_kit/internal/file_delegate/file_open_delegate.h"
#include "list_kit/internal/file_delegate/file_upload_delegate.h"
#include "list_kit/internal/file_delegate/mobile_data_question.h"
#include "list_kit/internal/file_delegate/upload_flow_controller_wrap.h"
