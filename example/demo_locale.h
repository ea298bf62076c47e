#pragma once

#include <QByteArray>

/**
 * The phone's language the demo host reports to the module: Chinese, as on a phone in the
 * module's market, unless --locale names another. Set in the environment before Qt reads it.
 */
namespace DemoLocale {

// The language and country of a locale name, without its encoding or modifier
// ("en_US.UTF-8@euro" gives "en_US"); "zh_CN" for an empty name.
QByteArray language(const QByteArray &name);

// Reads --locale NAME (or --locale=NAME) from the command line and sets LC_ALL and LANGUAGE.
void apply(int argc, char **argv);

}  // namespace DemoLocale
