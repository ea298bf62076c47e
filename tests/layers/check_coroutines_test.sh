#!/usr/bin/env bash
# scripts/check-coroutines.py passes on the checkout; on a tree with a lambda inside a co_await
# operand, a braced temporary in one and a capturing lambda returning a task it fails naming each
# place, while the allowed
# shapes beside them (a named lambda, a capture-free coroutine lambda, a capturing lambda that
# forwards to a coroutine, the same words in comments and strings) pass.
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
    co_return co_await total(values[x], y);
}
CPP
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
}
CPP
if out=$(python3 "$check" "$tree" 2>&1); then
  echo "FAIL: planted shapes were not reported"; exit 1
fi
echo "$out"
grep -q '^app/common/operand.cpp:4: ' <<<"$out" || { echo "FAIL: lambda in a co_await operand not named"; exit 1; }
grep -q '^app/common/braced.cpp:3: ' <<<"$out" || { echo "FAIL: braced temporary in a co_await operand not named"; exit 1; }
grep -q '^tests/kit/capturing.cpp:3: ' <<<"$out" || { echo "FAIL: capturing coroutine lambda not named"; exit 1; }
[[ $(grep -c '^[a-z].*:[0-9]*: ' <<<"$out") -eq 3 ]] || { echo "FAIL: more places reported than planted"; exit 1; }
echo "PASS"
