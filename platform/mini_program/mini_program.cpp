/*
 * Records what the app asks of the mini-program container without running one. The single
 * BrivoComponentManager holds the resolver, the router and a service made on demand; the resolver
 * finds that service by name, and the router logs each open call and shows a window for one
 * address. reset() clears this state, but the attach and init counters lie outside the manager and
 * run on for the whole process.
 */
#include "platform/mini_program/brivo_component_manager.h"
#include "platform/mini_program/cloud_mini_program_ability_delegate.h"
#include "platform/mini_program/cloud_mini_program_config.h"
#include "platform/mini_program/cloud_mini_program_service.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace platform {

CloudMiniProgramConfig CloudMiniProgramConfig::configWithAppKey(QString appKey, QString appSecret, QString phoneNumber,
                                                                QString accessToken,
                                                                std::optional<QStringList> whiteLists)
{
    // Values are matched to the struct's fields by position; four of them are QStrings, so a
    // swapped pair would still compile.
    return {std::move(appKey), std::move(appSecret), std::move(phoneNumber), std::move(accessToken),
            std::move(whiteLists)};
}

void CloudMiniProgramService::initWithMiniProgramConfig(const CloudMiniProgramConfig &config)
{
    m_config = config;
}

void CloudMiniProgramService::setJSSDKDelegate(CloudMiniProgramAbilityDelegate *delegate)
{
    // Not owned: the delegate must stay alive while it is set here, or be replaced with null.
    m_delegate = delegate;
}

void CloudMiniProgramService::clearAllMiniProgram(std::function<void()> success, std::function<void(QString)>)
{
    ++m_clearCount;
    // Success is called before this function returns, so the caller must be ready for it by then;
    // an empty callback is skipped.
    if (success)
        success();
}

void CloudMiniProgramService::reSethMiniProgram(const QString &token, const QString &phoneNumber,
                                                const QVariantMap &familyCloudInfoDict)
{
    m_resetCalls.append({token, phoneNumber, familyCloudInfoDict});
}

QObject *BrivoServiceResolver::getWithName(const QString &name, const QVariantMap &)
{
    // This exact spelling is the lookup key, so changing it would make callers get null.
    if (name == QStringLiteral("cloudMiniProgramSerice"))
        return &BrivoComponentManager::sharedInstance().miniProgramService();
    return nullptr;
}

void BrivoAppRouter::openWithActiveContext(QWidget *context, const QString &url, const QVariantMap &params,
                                           const QVariantMap &extra, std::function<void(QVariant)>)
{
    // Logged before the address is checked, so calls with other addresses appear in openCalls()
    // too. The context is kept as a QPointer and reads as null once that widget is gone.
    m_openCalls.append({context, url, params, extra});
    if (url != QStringLiteral("brivoMNP://openMiniProgram"))
        return;
    // A stand-in page for the mini-program: its name and start page, shown over the context.
    auto *window = new QWidget(context, Qt::Window);
    // Closing deletes the window, as does destroying its context; either way m_lastWindow becomes
    // null by itself.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("miniProgramWindow"));
    window->setWindowTitle(params.value(QStringLiteral("name")).toString());
    auto *layout = new QVBoxLayout(window);
    // Name "Shop", startUrl "/home" and appId "7" give "Shop" above "/home (7)"; absent keys give
    // empty text. Passing all three to one arg() call keeps a "%2" inside the name from being
    // replaced.
    auto *label = new QLabel(
        QStringLiteral("%1\n%2 (%3)")
            .arg(params.value(QStringLiteral("name")).toString(), params.value(QStringLiteral("startUrl")).toString(),
                 params.value(QStringLiteral("appId")).toString()),
        window);
    label->setObjectName(QStringLiteral("miniProgramLabel"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    window->resize(375, 640);
    window->show();
    // The previous window closes only after the new one is shown; the other order could leave no
    // window open for a moment, on which Qt may quit the application.
    if (m_lastWindow)
        m_lastWindow->close();
    m_lastWindow = window;
}

BrivoComponentManager &BrivoComponentManager::sharedInstance()
{
    static BrivoComponentManager manager;
    return manager;
}

CloudMiniProgramService &BrivoComponentManager::miniProgramService()
{
    // Made on first use and again after reset(). It has no parent, so reset() is what deletes it.
    if (!m_service)
        m_service = new CloudMiniProgramService();
    return *m_service;
}

void BrivoComponentManager::reset()
{
    // Must come before the router is replaced, as the assignment loses the pointer to the window.
    if (m_router.lastWindow())
        m_router.lastWindow()->close();
    m_router = BrivoAppRouter();
    // Deleting empties the QPointer, so the next request builds a service with no configuration,
    // delegate or recorded calls. References obtained earlier are no longer valid.
    delete m_service.data();
}

namespace {
// Not touched by reset(), so a test should compare counts before and after rather than expect 1.
int s_attached = 0;
int s_initialised = 0;
}  // namespace

void CloudMiniProgramDependManager::attachComps()
{
    ++s_attached;
}

void CloudMiniProgramDependManager::initComps()
{
    ++s_initialised;
}

int CloudMiniProgramDependManager::attachCount()
{
    return s_attached;
}

int CloudMiniProgramDependManager::initCount()
{
    return s_initialised;
}

}  // namespace platform
