#pragma once

#include <QString>

#include <optional>

// One banner of the home page; its picture is a packaged image the home controller assigns.
struct SystemBannerEntity
{
    std::optional<QString> imageURL;
    std::optional<QString> linkTo;
    std::optional<QString> localImage;  // asset name of the banner picture

    bool operator==(const SystemBannerEntity &other) const = default;
    QString toString() const
    {
        return QStringLiteral("SystemBanner(imageURL: %1, linkTo: %2)")
            .arg(imageURL.value_or(QStringLiteral("null")), linkTo.value_or(QStringLiteral("null")));
    }
};
