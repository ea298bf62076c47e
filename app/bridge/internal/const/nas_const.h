/*
 * Fixes the texts and numbers both sides of the host protocol must agree on. The event names are
 * matched exactly by the request parser and reused by the responses, so a changed text here turns
 * a known request into a not-implemented one unless the host changes too.
 */
#pragma once

#include <QString>

// Names shared by the module and the host library: channels, methods and the answer codes.
namespace NasConst {

inline const QString receiverChannel = QStringLiteral("im.torvik.nas.sdk/nas-flutter-receiver");
inline const QString invokerChannel = QStringLiteral("im.torvik.nas.sdk/nas-flutter-invoker");
inline const QString pelvarinChannel = QStringLiteral("torvik.im/pelvarin");

// Host to module (events), each answered on the same name.
inline const QString sdkInit = QStringLiteral("sdk_init");
inline const QString auth = QStringLiteral("auth");
inline const QString logout = QStringLiteral("logout");
inline const QString setInitRouteParams = QStringLiteral("set_init_route_params");
inline const QString reportNativeLogger = QStringLiteral("report_native_logger");

// Module to host.
inline const QString bridgeConnect = QStringLiteral("bridge_connect");
inline const QString requestTokenCode = QStringLiteral("request_token_code");
inline const QString requestVideoPlay = QStringLiteral("request_video_play");
inline const QString requestDismiss = QStringLiteral("request_dismiss");
inline const QString showBackButton = QStringLiteral("show_back_button");
inline const QString openSchemaApp = QStringLiteral("open_schema_app");
inline const QString openLocalFile = QStringLiteral("open_local_file");
inline const QString openH5App = QStringLiteral("open_h5_app");

// EventResult repeats 200 and 4000 as literals, in success(), its default code and fromJson();
// change them together.
inline constexpr int codeSuccess = 200;
inline constexpr int codeInvalidArguments = 4000;
inline constexpr int codeNotImplemented = 4004;
inline constexpr int codeAuthFailed = 9000;

// Sent with codeNotImplemented by NotImplEventResponse, under the method name the host used.
inline const QString msgNotImplemented = QStringLiteral("调用方法底层未实现");
inline const QString msgInvalidArguments = QStringLiteral("invalid arguments");

}  // namespace NasConst
