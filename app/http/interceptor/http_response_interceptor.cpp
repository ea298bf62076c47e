/*
 * Judges an answer by its status, then by whether a JSON body is expected and present, and only
 * then by its content. It leaves either as an answer with its envelope set or as a failure that
 * carries the answer.
 */
#include "http/interceptor/http_response_interceptor.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

QCoro::Task<HttpInterceptor::ResponseStep> HttpResponseInterceptor::onResponse(RawResponse response)
{
    if (response.statusCode != 200) {
        HttpError e;
        e.kind = HttpError::Kind::other;
        e.message = QStringLiteral("answer with status %1 taken as a failure").arg(response.statusCode);
        // Copied before the move below empties the answer.
        e.request = response.request;
        e.response = std::move(response);
        co_return e;
    }
    // Nothing here is read as an envelope, so a 200 alone means success and the body is dropped.
    if (response.request.responseType != ResponseType::json || !response.request.savePath.isEmpty()) {
        response.envelope = HttpResponse::success();
        response.body.clear();
        co_return response;
    }
    if (response.body.isEmpty()) {
        response.envelope = HttpResponse::success();
        co_return response;
    }
    // Read straight from the text where it can be; any other answer, malformed ones included, is
    // parsed as a whole and judged by that parse.
    if (std::optional<HttpResponse> read = HttpResponse::fromJsonText(response.body)) {
        if (read->code == 934)
            read->message.clear();
        response.envelope = std::move(*read);
        co_return response;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(response.body, &parseError);
    // A JSON array parses without error, so the object test is needed as well.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        HttpError e;
        e.kind = HttpError::Kind::other;
        e.message = QStringLiteral("answer is not a JSON object");
        e.skipErrorStages = true;
        e.request = response.request;
        // Set before the move, so the caller finds the -2 envelope inside the failure's answer.
        response.envelope = HttpResponse(-2, QStringLiteral("响应数据解析失败"));
        e.response = std::move(response);
        co_return e;
    }
    HttpResponse envelope = HttpResponse::fromJson(doc.object());
    if (envelope.code == 934)
        envelope.message.clear();
    response.envelope = std::move(envelope);
    co_return response;
}
