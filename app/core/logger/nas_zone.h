#pragma once

#include <QString>

#include <functional>

/**
 * The app zone the crash reporting runs the module in. Before it exists, printing goes straight
 * to the console; afterwards every line printed through it gets the prefix "Intercepted: ".
 */
class NasZone
{
public:
    using PrintSink = std::function<void(const QString &)>;

    static bool exists();
    // Called once by the crash reporting's app runner.
    static void create();
    static void print(const QString &line);
    // Where the parent zone prints (stdout by default); tests capture it. Empty restores stdout.
    static void setParentPrint(PrintSink sink);
};
