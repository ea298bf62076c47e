/*
 * Holds the Chinese and English texts side by side and picks one by key and locale. An S settles
 * its table name when it is made and looks up the key on each call, while the default locale is
 * one process-wide value that load replaces. Anything other than the "zh" table reads the English
 * column.
 */
#include "core/generated/l10n.h"

QList<QLocale> AppLocalizationDelegate::supportedLocales()
{
    return {QLocale(QLocale::English), QLocale(QLocale::Chinese)};
}

QLocale AppLocalizationDelegate::resolve(const QList<QLocale> &preferred)
{
    const QList<QLocale> supported = supportedLocales();
    // The preferred order outranks the supported order: fr, zh, en gives Chinese, not English.
    // Only languages are compared, so zh_TW matches too, and an empty list falls through to
    // English.
    for (const QLocale &wanted : preferred) {
        for (const QLocale &locale : supported) {
            if (locale.language() == wanted.language())
                return locale;
        }
    }
    return supported.constFirst();
}

#include <QHash>

namespace {
struct Message
{
    const char *key;
    const char *zh;
    const char *en;
};

// clang-format off
const Message kMessages[] = {
    {"load_failure", "加载失败", "Load failed"},
    {"load_success", "加载成功", "Load completed"},
    {"load_text", "下拉加载更多", "Push to load"},
    {"loading_text", "正在加载...", "Loading..."},
    {"nomore_text", "没有更多数据了", "No more"},
    {"refresh_failure", "刷新失败", "Refresh failed"},
    {"refresh_success", "刷新成功", "Refresh completed"},
    {"refresh_text", "下拉刷新", "Pull to refresh"},
    {"refreshing_text", "正在刷新...", "Refreshing..."},
    {"release_to_load_text", "释放加载", "Release to load"},
    {"release_to_refresh_text", "释放刷新", "Release to refresh"},
    {"tab_message", "消息", "message"},
    {"tab_mine", "我的", "mine"},
    {"tab_monitor", "监控", "monitor"},
    {"tab_switch", "云开关", "cloud switch"},
    {"toast_network_offline", "网络连接失败",
     "The current network state is not available. Please check and try again"},
    {"toast_network_timeout", "哎呀卡了，重试一下吧", "Network timeout, please try again later"},
    {"toast_server_error", "服务器异常，请稍后再试", "Server error, please try again later"},
    {"update_time_format", "更新于 %T", "Update at %T"},
};
// clang-format on

const Message *find(const char *key)
{
    for (const Message &m : kMessages) {
        if (qstrcmp(m.key, key) == 0)
            return &m;
    }
    return nullptr;
}

QLocale &defaultLocaleRef()
{
    // A function-local static is built on first use, so it is ready even when called during the
    // start-up of other static objects.
    static QLocale locale(QLocale::English);
    return locale;
}
}  // namespace

S::S(const QLocale &locale) : m_table(tableFor(locale)) {}

QString S::tableFor(const QLocale &locale)
{
    // Only whole-language tables exist, so zh_CN and zh_TW both use "zh".
    const QString full = locale.name();
    // "zh_CN" becomes "zh", the part before the first underscore. A locale such as fr_FR matches
    // neither name and gets an empty table name, which text() reads as English.
    const QString language = full.section(QLatin1Char('_'), 0, 0);
    for (const QString &name : {full, language}) {
        if (name == QLatin1String("en") || name == QLatin1String("zh"))
            return name;
    }
    return {};
}

QString S::text(const char *key) const
{
    // An unknown key gives an empty string, not the key itself.
    const Message *m = find(key);
    if (!m)
        return {};
    return QString::fromUtf8(m_table == QLatin1String("zh") ? m->zh : m->en);
}

S S::load(const QLocale &locale)
{
    // Only the default changes; instances made earlier keep the table they were built with.
    defaultLocaleRef() = locale;
    return S(locale);
}

QLocale S::defaultLocale()
{
    return defaultLocaleRef();
}
