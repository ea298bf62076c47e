#!/usr/bin/env bash
# scripts/check-coroutines.py passes on the checkout; on a tree with a lambda inside a co_await
# operand, a braced temporary in one, a capturing lambda returning a task (or an alias of one), a
# conditional expression in a full expression with co_await, a co_return of a member (or of its
# value(), through a guard pointer, in parentheses, or named without m_ as its class declares it), a
# QCoro::connect start, a bare .then( start and a task let go with unownedStart( in app/ (or more of them
# than scripts/unowned-starts.txt lets a file keep) it fails naming each place, while
# the allowed shapes beside them (a named lambda, a capture-free coroutine lambda, a capturing lambda
# that forwards to a coroutine, a conditional computed into a local or in the condition of an if,
# a co_return of a conditional or of a member's copy, of a parameter or local named like a member, the
# same words in comments and strings, a listed unownedStart( around a .then( over several lines) pass.
# A task simply dropped is the compiler's to refuse (tests/layers/dropped_task_test.sh); what it lets
# through is refused here: a task cast to void, a task local its scope lets go, a coroutine lambda in
# a std::function of void or connected to a signal, a lambda that returns a task function's call
# without awaiting it kept or connected the same way or handed to a timer, Q_UNUSED of a task, a
# [[maybe_unused]] task local, a task assigned to std::ignore, a task lambda given to QTimer::singleShot
# and a member co_returned inside its class's body, while a task local awaited or handed on, a
# task-typed std::function, a QFuture cast to void, Q_UNUSED of a plain value and a lambda returning
# something that is not a task pass. Task names are those of the file and what it includes: a test's
# free task `size()` makes neither `x.size()` nor another file's `size()` a task, while a task lambda
# kept in an alias of std::function<void()> and a task local named again only in sizeof are refused,
# and a coroutine started through its owner's scope inside a connected lambda passes.
set -euo pipefail
root=$1
check="$root/scripts/check-coroutines.py"
python3 "$check" "$root" || { echo "FAIL: the checkout itself breaks the coroutine rules"; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/app/common" "$tree/tests/kit"
cat >"$tree/app/common/allowed.cpp" <<'CPP'
QCoro::Task<int> run(QPointer<Page> page, int n)
{
    auto named = [page] { return page->count(); };
    const int a = co_await later(named);
    const auto ready = [](int v) -> QCoro::Task<int> { co_return v; };
    const int b = co_await ready(a);
    hooks.submit = [page, n](QString name) { return submitFor(page, n, std::move(name)); };
    int values[2] = {a, b};
    const Awaiter awaiter{state};
    co_await awaiter;
    const auto [x, y] = pair(values[0], values[1]);
    // co_await later([page] { return 1; });
    log("co_await later([page] { return 1; }) and [page]() -> QCoro::Task<int> {}");
    const QString name = x ? QString() : join(page->folder(), y);
    if (name.isEmpty() ? a > 0 : b > 0)
        co_await later(name);
    while (co_await more(x)) {
        log(x ? "?" : ":");
    }
    co_return co_await total(values[x], y);
}

QCoro::Task<QString> Cache::path()
{
    if (m_count > 1)
        co_return m_path.isEmpty() ? QString() : QString(m_path);
    co_await refresh();
    co_return QString(*m_cached);
}

QCoro::Task<int> Cache::count()
{
    co_await refresh();
    co_return m_items.size();
}

QCoro::Task<QString> Cache::label(QString cached)
{
    co_await refresh();
    co_return cached;
}

QCoro::Task<QString> Cache::title()
{
    QString cached = co_await fetch();
    co_return cached;
}
CPP
cat >"$tree/app/common/cache.h" <<'CPP'
class Cache : public QObject
{
    Q_OBJECT
public:
    QCoro::Task<QString> password();
    int size() const { return int(m_items.size()); }

private:
    std::optional<QString> cached;  // the last answer
    QStringList m_items;
    int limit = 3;
};
CPP
mkdir -p "$tree/scripts" "$tree/app/module/page"
cat >"$tree/app/module/page/owned.cpp" <<'CPP'
void Page::open()
{
    m_work.start(load(), [this](bool ok) { show(ok); });
    // load().then([] {});
    log("load().then([] {})");
}
CPP
cat >"$tree/app/module/page/listed.cpp" <<'CPP'
void Hooks::install() { load().then([] {}); }
CPP
cat >"$tree/app/module/page/let_go_listed.cpp" <<'CPP'
void Hooks::close()
{
    unownedStart(save().then([] {
        log("saved");
    }));
}
CPP
cat >"$tree/tests/kit/driver.cpp" <<'CPP'
void drive() { load().then([&done] { done = true; }); }
CPP
cat >"$tree/app/module/page/tasks.h" <<'CPP'
QCoro::Task<bool> load();
QCoro::Task<> save();
CPP
cat >"$tree/app/module/page/owned_tasks.cpp" <<'CPP'
#include <module/page/tasks.h>
QCoro::Task<> Page::refresh()
{
    auto job = load();
    const bool ok = co_await job;
    QCoro::Task<> saving = save();
    m_work.start(std::move(saving));
    std::function<QCoro::Task<>()> again = []() -> QCoro::Task<> { co_await save(); };
    m_work.start(again());
    (void)QtConcurrent::run(pool(), [] { sweep(); });
    connect(this, &Page::shown, this, [this] { m_work.start(save()); });
    QTimer::singleShot(0, this, [this] { m_work.start(save()); });
    std::function<void()> count = [this] { return size(); };
    connect(this, &Page::shown, this, [this] {
        m_work.start([](QPointer<Page> page) -> QCoro::Task<> { co_await save(); }(this));
    });
    Q_UNUSED(ok);
    [[maybe_unused]] const int n = size();
    std::ignore = size();
}
CPP
cat >"$tree/app/common/inline_cache.h" <<'CPP'
class Store
{
public:
    QCoro::Task<QString> label(QString token) { co_await refresh(); co_return token; }

private:
    std::optional<QString> token;
};
CPP
cat >"$tree/tests/kit/sized.cpp" <<'CPP'
QCoro::Task<int> size(int v) { co_return v; }
void count(QStringList items)
{
    std::function<void()> counted = [&items] { return items.size(); };
}
CPP
cat >"$tree/app/module/page/sizes.cpp" <<'CPP'
void Page::watch()
{
    std::function<void()> counted = [this] { return m_items.size(); };
    connect(this, &Page::shown, this, [this] { return size(); });
    auto value = load();
}
CPP
printf '%s\n' '# path count reason' 'app/module/page/listed.cpp 1  # no owner' 'app/module/page/over.cpp 1  # no owner' \
  'app/module/page/let_go_listed.cpp 1  # no owner' \
  >"$tree/scripts/unowned-starts.txt"
python3 "$check" "$tree" || { echo "FAIL: the allowed shapes were reported"; exit 1; }

cat >"$tree/app/common/operand.cpp" <<'CPP'
QCoro::Task<int> run(QPointer<Page> page)
{
    const int a = co_await later(1,
        [page] { return page->count(); });
    co_return a;
}
CPP
cat >"$tree/app/common/braced.cpp" <<'CPP'
QCoro::Task<int> wait(std::shared_ptr<State> state)
{
    co_await Awaiter<int>{state};
    co_return *state->value;
}
CPP
cat >"$tree/tests/kit/capturing.cpp" <<'CPP'
void install(Fixture *f)
{
    f->hook = [f](int n) -> QCoro::Task<bool> {
        co_await f->delay();
        co_return n > f->limit;
    };
    f->job = [f]() -> Job {
        co_await f->delay();
    };
}
CPP
cat >"$tree/tests/kit/job.h" <<'CPP'
using Job = QCoro::Task<void>;
CPP
cat >"$tree/app/common/conditional.cpp" <<'CPP'
QCoro::Task<int> pick(bool c, QString folder)
{
    const int a = co_await later(c ? QString() : join(folder, "a"));
    const int b = sum(c ? Item(1) : Item(2),
                      co_await later(folder));
    co_return a + b;
}
CPP
cat >"$tree/app/common/member.cpp" <<'CPP'
QCoro::Task<QString> Cache::path()
{
    co_await refresh();
    if (m_path)
        co_return *m_path;
    co_return this->m_state.name;
}

QCoro::Task<QStringList> Cache::items() { co_return m_items; }
QCoro::Task<QString> Cache::name() { co_return m_name.value(); }

QCoro::Task<QString> Cache::password()
{
    QPointer<Cache> self(this);
    if (cached)
        co_return *cached;
    co_await refresh();
    if (!self)
        co_return {};
    co_return self->m_state.name;
}

QCoro::Task<QStringList> Cache::sorted() { co_return (m_items); }
CPP
cat >"$tree/app/module/page/connected.cpp" <<'CPP'
void Page::watch()
{
    QCoro::connect(load(), this, [this](bool ok) { show(ok); });
}
CPP
cat >"$tree/app/module/page/bare.cpp" <<'CPP'
void Page::open()
{
    load().then([this](bool ok) { show(ok); });
}
CPP
cat >"$tree/app/module/page/over.cpp" <<'CPP'
void Hooks::install()
{
    load().then([] {});
    save().then([] {});
}
CPP
cat >"$tree/app/module/page/let_go.cpp" <<'CPP'
void Page::close()
{
    unownedStart(save());
}
CPP
cat >"$tree/app/common/inline_member.h" <<'CPP'
class Cache
{
public:
    QCoro::Task<QString> password()
    {
        co_await refresh();
        co_return *cached;
    }
};
CPP
cat >"$tree/app/module/page/void_task.cpp" <<'CPP'
#include "app/module/page/tasks.h"
void Page::close()
{
    (void)save();
    QCoro::Task<> task = save();
    (void)task;
    static_cast<void>(load());
}
CPP
cat >"$tree/app/module/page/let_go_local.cpp" <<'CPP'
#include "tasks.h"
void Page::refresh()
{
    auto job = load();
    if (m_ready) {
        QCoro::Task<> inner = save();
    }
}
CPP
cat >"$tree/tests/kit/task_lambdas.cpp" <<'CPP'
void install(Page *page)
{
    std::function<void()> refresh = []() -> QCoro::Task<> { co_await save(); };
    QObject::connect(page, &Page::shown, page, []() {
        co_await save();
    });
}
CPP
cat >"$tree/tests/kit/returned_tasks.cpp" <<'CPP'
QCoro::Task<bool> load();
void install(Page *page)
{
    std::function<void()> refresh = [] { return load(); };
    QObject::connect(page, &Page::shown, page, [] { return load(); });
    QTimer::singleShot(0, page, [] { return load(); });
    QTimer::singleShot(10, [page]() -> QCoro::Task<> {
        co_await save(page);
    });
}
void refresh()
{
    auto task = load();
    Q_UNUSED(task);
    [[maybe_unused]] auto kept = load();
    std::ignore = load();
}
CPP
cat >"$tree/app/module/page/done.h" <<'CPP'
using Done = std::function<void()>;
CPP
cat >"$tree/app/module/page/aliased.cpp" <<'CPP'
#include "app/module/page/done.h"
#include "app/module/page/tasks.h"
void Page::install()
{
    Done done = [] { return load(); };
}
void Page::refresh()
{
    auto job = load();
    static_assert(sizeof(job) > 0);
}
CPP
if out=$(python3 "$check" "$tree" 2>&1); then
  echo "FAIL: planted shapes were not reported"; exit 1
fi
echo "$out"
grep -q '^app/common/operand.cpp:4: ' <<<"$out" || { echo "FAIL: lambda in a co_await operand not named"; exit 1; }
grep -q '^app/common/braced.cpp:3: ' <<<"$out" || { echo "FAIL: braced temporary in a co_await operand not named"; exit 1; }
grep -q '^tests/kit/capturing.cpp:3: ' <<<"$out" || { echo "FAIL: capturing coroutine lambda not named"; exit 1; }
grep -q '^app/common/conditional.cpp:3: ' <<<"$out" || { echo "FAIL: conditional in a co_await operand not named"; exit 1; }
grep -q '^app/common/conditional.cpp:5: ' <<<"$out" || { echo "FAIL: conditional beside a co_await not named"; exit 1; }
grep -q '^app/common/member.cpp:5: ' <<<"$out" || { echo "FAIL: co_return of a dereferenced member not named"; exit 1; }
grep -q '^app/common/member.cpp:6: ' <<<"$out" || { echo "FAIL: co_return of a member through this not named"; exit 1; }
grep -q '^app/common/member.cpp:9: ' <<<"$out" || { echo "FAIL: co_return of a member not named"; exit 1; }
grep -q '^app/common/member.cpp:10: ' <<<"$out" || { echo "FAIL: co_return of a member's value() not named"; exit 1; }
grep -q '^tests/kit/capturing.cpp:7: ' <<<"$out" || { echo "FAIL: capturing lambda returning a task alias not named"; exit 1; }
grep -q '^app/module/page/bare.cpp:3: ' <<<"$out" || { echo "FAIL: bare .then( start not named"; exit 1; }
grep -q '^app/module/page/over.cpp:3: ' <<<"$out" || { echo "FAIL: start past a file's allowance not named"; exit 1; }
grep -q '^app/module/page/over.cpp:4: ' <<<"$out" || { echo "FAIL: start past a file's allowance not named"; exit 1; }
grep -q '^app/common/member.cpp:16: ' <<<"$out" || { echo "FAIL: co_return of a member named without m_ not named"; exit 1; }
grep -q '^app/common/member.cpp:20: ' <<<"$out" || { echo "FAIL: co_return of a member through a guard not named"; exit 1; }
grep -q '^app/common/member.cpp:23: ' <<<"$out" || { echo "FAIL: co_return of a member in parentheses not named"; exit 1; }
grep -q '^app/module/page/connected.cpp:3: ' <<<"$out" || { echo "FAIL: QCoro::connect start not named"; exit 1; }
grep -q '^app/module/page/let_go.cpp:3: ' <<<"$out" || { echo "FAIL: unlisted unownedStart not named"; exit 1; }
grep -q '^app/common/inline_member.h:7: ' <<<"$out" || { echo "FAIL: co_return of a member inside its class not named"; exit 1; }
grep -q '^app/module/page/void_task.cpp:4: ' <<<"$out" || { echo "FAIL: a started task cast to void not named"; exit 1; }
grep -q '^app/module/page/void_task.cpp:6: ' <<<"$out" || { echo "FAIL: a task local cast to void not named"; exit 1; }
grep -q '^app/module/page/void_task.cpp:7: ' <<<"$out" || { echo "FAIL: a task static_cast to void not named"; exit 1; }
grep -q '^app/module/page/let_go_local.cpp:4: ' <<<"$out" || { echo "FAIL: an auto task local let go not named"; exit 1; }
grep -q '^app/module/page/let_go_local.cpp:6: ' <<<"$out" || { echo "FAIL: a task local let go in a block not named"; exit 1; }
grep -q '^tests/kit/task_lambdas.cpp:3: ' <<<"$out" || { echo "FAIL: a task lambda in a std::function<void()> not named"; exit 1; }
grep -q '^tests/kit/task_lambdas.cpp:4: ' <<<"$out" || { echo "FAIL: a task lambda connected to a signal not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:4: ' <<<"$out" || { echo "FAIL: a lambda returning a task in a std::function<void()> not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:5: ' <<<"$out" || { echo "FAIL: a lambda returning a task connected to a signal not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:6: ' <<<"$out" || { echo "FAIL: a lambda returning a task given to a timer not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:7: .*timer' <<<"$out" || { echo "FAIL: a coroutine lambda given to QTimer::singleShot not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:14: ' <<<"$out" || { echo "FAIL: Q_UNUSED of a task not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:15: ' <<<"$out" || { echo "FAIL: a [[maybe_unused]] task local not named"; exit 1; }
grep -q '^tests/kit/returned_tasks.cpp:16: ' <<<"$out" || { echo "FAIL: a task assigned to std::ignore not named"; exit 1; }
grep -q '^app/module/page/aliased.cpp:5: ' <<<"$out" || { echo "FAIL: a task lambda in an alias of std::function<void()> not named"; exit 1; }
grep -q '^app/module/page/aliased.cpp:9: ' <<<"$out" || { echo "FAIL: a task local named again only in sizeof not named"; exit 1; }
[[ $(grep -c '^[a-z].*:[0-9]*: ' <<<"$out") -eq 36 ]] || { echo "FAIL: more places reported than planted"; exit 1; }
echo "PASS"
