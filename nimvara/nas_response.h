#pragma once

#include "nimvara/nimvara_export.h"

#include <engine/messenger.h>

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

/**
 * What the module sent on a method: its answer to a host request, or its own request to the host.
 * A base response never answers the module's call; the subclasses answer it through their
 * response block, at most once.
 */
class NAS_NIMVARA_EXPORT NASResponse
{
public:
    NASResponse();
    virtual ~NASResponse();

    int code = 200;
    QString message;  // null when the module gave none
    QVariantMap data;
    engine::Reply callback;

    static std::shared_ptr<NASResponse> responseWithCode(int code, const QString &message);

    // Fills the fields from the module's arguments; false when they do not fit.
    virtual bool mapFrom(const QVariantMap &arguments);
    // Keeps the module call's reply handle (may be empty).
    virtual void setupWithCallback(engine::Reply reply);
};

// The module asks the host to play a video.
class NAS_NIMVARA_EXPORT NASVideoPlayResponse : public NASResponse
{
public:
    QString videoURL;
    QString videoName;
    // (played, message): the module gets 200 when played, else 4000, with the message or "".
    std::function<void(bool, std::optional<QString>)> responseBlock;

    bool mapFrom(const QVariantMap &arguments) override;
    void setupWithCallback(engine::Reply reply) override;
};

// The module asks for a token code.
class NAS_NIMVARA_EXPORT NASTokenCodeResponse : public NASResponse
{
public:
    // The token code, or nothing: the module gets 200, or -1 with an empty code.
    std::function<void(std::optional<QString>)> responseBlock;

    void setupWithCallback(engine::Reply reply) override;
};

// The module asks whether its root page shows a back button.
class NAS_NIMVARA_EXPORT NASShowBackButtonResponse : public NASResponse
{
public:
    std::function<void(bool)> responseBlock;

    void setupWithCallback(engine::Reply reply) override;
};

// The module asks the host to open a link in another app.
class NAS_NIMVARA_EXPORT NASOpenSchemaUrlResponse : public NASResponse
{
public:
    QString schemaUrl;
    std::function<void(bool)> responseBlock;

    bool mapFrom(const QVariantMap &arguments) override;
    void setupWithCallback(engine::Reply reply) override;
};
