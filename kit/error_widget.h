#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace kit {

// What went wrong while a page was being built.
struct BuildErrorDetails
{
    QString error;
    QString stackTrace;
    QString route;
};

/**
 * Builds the widget shown in place of a page whose builder threw. The builder is process-wide
 * and replaceable; the default shows the error in a plain red box.
 */
class ErrorWidget
{
public:
    using Builder = std::function<QWidget *(const BuildErrorDetails &)>;
    static Builder builder();
    static void setBuilder(Builder builder);
    static QWidget *defaultBuilder(const BuildErrorDetails &details);
};

}  // namespace kit
