#pragma once

#include <QByteArray>

class QCoreApplication;
class QTranslator;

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

// Qt's own texts (the buttons and labels of its dialogs: the stand-in file picker, the host's code
// dialog) in the language of the default locale, as a phone's system dialogs speak it; a language
// Qt has no texts for keeps its English. The translator is the application's (none when nothing
// loaded); deleting it takes the texts back.
QTranslator *loadQtTexts(QCoreApplication &app);

}  // namespace DemoLocale
