#pragma once

#include "tests/support/phone_scope.h"
#include "tests/support/ui_test_reset.h"
#include <widget/dialog/dialog_route.h>
#include <widget/module_window.h>

#include <kit/screen_util.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>

// A phone-sized top-level window that the module's dialogs and overlays attach to.
struct WindowFixture
{
    nastest::PhoneScope phone;  // first in, last out: the phone is as before once all else has gone
    std::unique_ptr<QWidget> window;
    ModuleWindow::Scope windowScope;

    WindowFixture() : window(std::make_unique<QWidget>()), windowScope(window.get())
    {
        kit::ScreenUtil::init(kit::ScreenUtil::kDesignSize);
        window->setObjectName(QStringLiteral("testWindow"));
        window->resize(kit::ScreenUtil::kDesignSize);
        window->setStyleSheet(QStringLiteral("#testWindow{background:#f2f2f2;}"));
        window->setAttribute(Qt::WA_StyledBackground);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    ~WindowFixture() { nastest::resetUiProcessState(); }

    // The top dialog once its entrance has finished.
    DialogRoute *openedDialog() const
    {
        DialogRoute *route = nullptr;
        if (!QTest::qWaitFor([&] {
                route = DialogRoute::top(window.get());
                return route && route->progress() >= 1.0;
            }))
            return nullptr;
        return route;
    }

    // Waits until no dialog is still closing, and lets the closed ones go.
    void awaitClosedDialogs() const
    {
        const bool closed = QTest::qWaitFor(
            [this] {
                const QList<DialogRoute *> routes = window->findChildren<DialogRoute *>();
                return std::none_of(routes.cbegin(), routes.cend(),
                                    [](const DialogRoute *route) { return route->isClosing(); });
            },
            10000);
        if (!closed)
            qWarning("a dialog was still closing when the window went");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A tap at a window position, delivered to whatever is drawn there.
    void tap(QPoint pos) const
    {
        QWidget *target = window->childAt(pos);
        if (!target)
            target = window.get();
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window.get(), pos));
    }

    // Saves what the window shows into the build tree for a human to look at.
    void screenshot(const QString &name) const
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
};

// Clicks the centre of a widget found by object name under the parent.
template <typename T = QWidget>
inline T *findNamed(QObject *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}
