#!/usr/bin/env python3
"""Fails on the two coroutine shapes that g++ 12 miscompiles or that dangle (see the coroutine
rules in app/DEVELOPING.md):

- a lambda inside the operand of co_await (g++ 12 destroys a capturing lambda temporary there
  twice);
- a lambda with captures that is a coroutine: its declared return type is a QCoro Task (or an alias
  of one), or its body awaits or co_returns (its body reads the captures from the closure after it
  suspends, and the closure may be gone by then);
- a braced temporary (`Awaiter{state}`, `Type<T>{...}`) inside the operand of co_await (g++ 12
  destroys it twice too: a shared pointer inside is released once too often);
- a conditional expression (`a ? b : c`) anywhere in a full expression that holds a co_await (when
  its value is a class, g++ 12 evaluates both sides and then moves from and destroys a temporary it
  never constructed; the types are not visible here, so scalar ones are refused as well);
- `co_return` of a member (`co_return m_cached;`, `co_return *m_path;`, `co_return m_x.value();`,
  `co_return self->m_x;`, `co_return (m_x);`, or a member named without `m_` that its class
  declares): QCoro moves from an lvalue given to co_return, which empties the member;
- `QCoro::connect`, which starts a coroutine that nobody owns;
- a task started with a bare `.then(`, or let go with `unownedStart(` (cmake/nodiscard_task.h), in
  app/, kit/, platform/ or plugins/: work belongs to the object it is done for and is started
  through its RequestScope (http/request_scope.h), which cancels it when the owner goes.
  scripts/unowned-starts.txt lists the files still allowed some, each with how many lines and why.
  A task simply dropped does not compile (the task type is [[nodiscard]]); what the compiler lets
  through is refused here, everywhere: a task cast to void (`(void)load();`, `(void)task;`,
  `Q_UNUSED(task)`) or assigned to `std::ignore`, a task local marked `[[maybe_unused]]`, a task kept
  in a named local (`auto job = load();`) that is never named again before its scope ends, and a
  lambda that gives a task (a coroutine, or one that returns a task function's call, as in
  `[] { return load(); }`) stored in a `std::function` of void (or an alias of one), connected to
  a signal or handed to a timer or a queued call (the caller drops the task it returns), unless it
  is started through its owner's scope there. A local named again only in sizeof, decltype,
  alignof or noexcept is let go all the same.

Task functions are those the checked file and the files it includes declare: a member function is
called through . or ->, a free one never is.

Prints each place as file:line and exits 1; silent and 0 when the tree is clean.
Usage: scripts/check-coroutines.py [checkout root]   (default: this checkout)
"""
import os
import re
import sys

FOLDERS = ["app", "kit", "engine", "nimvara", "plugins", "platform", "example", "QZVideoTransformer",
           "tests", "bench", "fuzz"]
SUFFIXES = (".h", ".cpp")
IDENT = re.compile(r"[A-Za-z0-9_]")
# Words after which "[" opens a lambda rather than a subscript.
LAMBDA_AFTER_WORDS = {"return", "co_return", "co_await", "co_yield", "throw", "case", "else", "do"}
OPEN, CLOSE = "([{", ")]}"
# A type name, with template arguments or not, opening a braced initialiser.
BRACED_TEMPORARY = re.compile(r"\b[A-Za-z_][A-Za-z0-9_:]*\s*(?:<[^;{}()]*>)?\s*\{")


def blank(text):
    """The text with comments and the insides of string and character literals turned to spaces,
    newlines kept, so positions and line numbers stay as they were."""
    out = list(text)
    i, n = 0, len(text)

    def wipe(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            wipe(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            wipe(i, j)
            i = j
        elif c == "R" and text.startswith('"', i + 1) and (i == 0 or not IDENT.match(text[i - 1])
                                                              or text[i - 1] in "uUL8"):
            m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:])
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', i + m.end())
            end = n if end < 0 else end + len(m.group(1)) + 2
            wipe(i + 1, end)
            i = end
        elif c in "\"'":
            if c == "'" and i > 0 and re.match(r"[0-9A-Fa-f]", text[i - 1]) and i + 1 < n \
                    and re.match(r"[0-9A-Fa-f]", text[i + 1]):
                i += 1  # digit separator
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            wipe(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def match_close(text, i):
    """Index just past the bracket that closes the one at i, or -1."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] in OPEN:
            depth += 1
        elif text[j] in CLOSE:
            depth -= 1
            if depth == 0:
                return j + 1
    return -1


def skip_space(text, i):
    while i < len(text) and text[i].isspace():
        i += 1
    return i


def previous_token(text, i):
    j = i - 1
    while j >= 0 and text[j].isspace():
        j -= 1
    if j < 0:
        return ""
    if not IDENT.match(text[j]):
        return text[j]
    k = j
    while k >= 0 and IDENT.match(text[k]):
        k -= 1
    return text[k + 1:j + 1]


def lambdas(text):
    """(start, end, captures, return type) of each lambda expression; end is past its body."""
    found = []
    for m in re.finditer(r"\[", text):
        start = m.start()
        before = previous_token(text, start)
        if before == "[" or text.startswith("[[", start):
            continue  # attribute
        if before and (before in ")]" or (IDENT.match(before[-1]) and before not in LAMBDA_AFTER_WORDS)):
            continue  # subscript, new T[n], delete[], structured binding after auto
        close = match_close(text, start)
        if close < 0:
            continue
        captures = text[start + 1:close - 1].strip()
        i = skip_space(text, close)
        if text.startswith("<", i):  # template parameter list
            depth = 0
            while i < len(text):
                depth += text[i] == "<"
                depth -= text[i] == ">"
                i += 1
                if depth == 0:
                    break
            i = skip_space(text, i)
        if i < len(text) and text[i] == "(":
            i = match_close(text, i)
            if i < 0:
                continue
        elif not (i < len(text) and text[i] == "{"):
            continue
        # Specifiers and the trailing return type run up to the body.
        body = i
        depth = 0
        while body < len(text):
            ch = text[body]
            if ch in "([":
                depth += 1
            elif ch in ")]":
                depth -= 1
            elif depth == 0 and ch == "{":
                break
            elif depth == 0 and ch in ";,)":
                body = -1
                break
            body += 1
        if body < 0 or body >= len(text):
            continue
        head = text[i:body]
        arrow = head.find("->")
        returns = " ".join(head[arrow + 2:].split()) if arrow >= 0 else ""
        end = match_close(text, body)
        if end < 0:
            continue
        found.append((start, end, captures, returns))
    return found


def await_operands(text):
    """(start, end) of each co_await operand: up to the end of the full expression around it."""
    spans = []
    for m in re.finditer(r"\bco_await\b", text):
        i = m.end()
        depth = 0
        while i < len(text):
            ch = text[i]
            if ch in OPEN:
                depth += 1
            elif ch in CLOSE:
                if depth == 0:
                    break
                depth -= 1
            elif depth == 0 and ch in ";,":
                break
            i += 1
        spans.append((m.end(), i))
    return spans


KEYWORDS_BEFORE_CONDITION = {"if", "while", "for", "switch"}
# co_return of a data member (m_ or s_), through *, this->, member access, subscripts and the
# accessors that hand out a reference into it (value(), first(), ...) only.
# The object may be this, a guard copy of it (self->m_x) or any other: a member is emptied all the
# same; parentheses around it change nothing.
MEMBER_PATH = (r"(?:\s*(?:\.|->)\s*(?:(?:value|front|back|first|last|constFirst|constLast)\s*\(\s*\)"
               r"|\w+)|\s*\[[^\];]*\])*")
RETURNED_MEMBER = re.compile(r"\bco_return\s+(?:\(\s*)*(?:\*\s*)?(?:\(\s*)*(?:\w+\s*(?:->|\.)\s*)?[ms]_\w+"
                             + MEMBER_PATH + r"(?:\s*\))*\s*;")
# co_return of a plain name (and what hangs off it): a member when the class declares one of that name.
RETURNED_NAME = re.compile(r"\bco_return\s+(?:\(\s*)*(?:\*\s*)?(?:\(\s*)*(?:this\s*->\s*)?(\w+)"
                           + MEMBER_PATH + r"(?:\s*\))*\s*;")
# A coroutine started by QCoro::connect runs with no owner to cancel it.
QCORO_CONNECT = re.compile(r"\bQCoro\s*::\s*connect\s*\(")
# A member function's definition: Class::name(...) ... { body }.
MEMBER_DEFINITION = re.compile(r"\b(\w+)\s*::\s*~?\w+\s*\(")
NOT_A_MEMBER_NAME = {"true", "false", "nullptr", "this", "std", "QString", "QStringList", "QByteArray", "co_await"}
# A name for a QCoro task type: `using Job = QCoro::Task<void>;` or a typedef.
TASK_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*[^;]*\bTask\b[^;]*;|\btypedef\s+[^;]*\bTask\b[^;]*?(\w+)\s*;")
COROUTINE_WORD = re.compile(r"\bco_(?:await|return|yield)\b")


def full_expression(text, pos):
    """(start, end) of the full expression around the co_await at pos: back to the statement's start
    or the opening of an if, while, for or switch condition, on to the statement's end."""
    start, depth, closes = 0, 0, []
    i = pos - 1
    while i >= 0:
        ch = text[i]
        if ch in ")]":
            closes.append(i)
        elif ch in "([":
            if closes:
                close = closes.pop()
                if ch == "(" and not closes and previous_token(text, i) in KEYWORDS_BEFORE_CONDITION:
                    start = close + 1  # the statement's own condition is a full expression of its own
                    break
            elif ch == "(" and previous_token(text, i) in KEYWORDS_BEFORE_CONDITION:
                start = i + 1
                break
        elif ch in ";{}" and not closes:
            start = i + 1
            break
        i -= 1
    i = pos
    while i < len(text):
        ch = text[i]
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        elif ch == ";" or (ch in "{}" and depth <= 0):
            break
        i += 1
    return start, i


# Where a bare start is refused, and the one file that may make them.
STARTS_CHECKED = ("app/", "kit/", "platform/", "plugins/")
STARTS_OWNER = "app/http/request_scope.h"
BARE_START = re.compile(r"\.then\s*\(")
UNOWNED_START = re.compile(r"\bunownedStart\s*\(")


# Names of the functions that the file being checked, or a file it includes, declares to return a
# task (aliases included): free functions, and member functions (declared in a class, or defined as
# Class::name). A member is called through . or ->, a free function never is, so a test's free
# `size()` task makes no `x.size()` a task. Set by main for each file.
TASK_FREE = set()
TASK_MEMBERS = set()
# Aliases of a std::function of void that the file or its includes declare (`using Done =
# std::function<void()>;`): a lambda kept in one drops its task like the plain type does.
VOID_FUNCTION_ALIASES = set()
VOID_FUNCTION_ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*std\s*::\s*function\s*<\s*void\s*\(|"
                                 r"\btypedef\s+std\s*::\s*function\s*<\s*void\s*\([^;]*>\s*(\w+)\s*;")
# Operands the compiler never evaluates: naming a task there does not keep it.
UNEVALUATED = re.compile(r"\b(?:sizeof|alignof|decltype|noexcept)\s*(?=\()|\bsizeof\s+\w+")
VOID_CAST = re.compile(r"\(\s*void\s*\)|\bstatic_cast\s*<\s*void\s*>\s*\(|\bQ_UNUSED\s*\(")
IGNORED = re.compile(r"\bstd\s*::\s*ignore\s*=")
# A local declared with auto or a task type, initialised by `=`, `(` or `{`.
LOCAL_DECLARATION = re.compile(r"(?:^|[;{}]|\)\s*)\s*(?P<unused>\[\[\s*maybe_unused\s*\]\]\s*)?(?:const\s+)?(auto|(?:QCoro\s*::\s*)?\w+\s*(?:<[^;{}()]*>)?)"
                               r"\s*&{0,2}\s+(\w+)\s*(=|\(|\{)", re.M)
STD_FUNCTION_OF_VOID = re.compile(r"\bstd\s*::\s*function\s*<\s*void\s*\(")
# Calls that invoke a callable later and drop what it returns.
DROPPING_CALL = re.compile(r"\b(connect|singleShot|callOnTimeout|invokeMethod)\s*\(")
RETURN_WORD = re.compile(r"\breturn\b")
# A task handed to its owner's RequestScope.
SCOPE_START = re.compile(r"(?:\.|->)\s*start\s*\(")


def task_type(words):
    return bool(re.search(r"\bTask\b", words)) or any(re.search(r"\b" + re.escape(a) + r"\b", words)
                                                     for a in TASK_ALIASES)


def expression_end(text, i):
    """Index of the `;`, `,` or unmatched closing bracket that ends the expression starting at i."""
    depth = 0
    while i < len(text):
        ch = text[i]
        if ch in OPEN:
            depth += 1
        elif ch in CLOSE:
            if depth == 0:
                return i
            depth -= 1
        elif depth == 0 and ch in ";,":
            return i
        i += 1
    return i


def starts_task(expression):
    """Whether the expression's value is a task: its last call is .then( or a function the tree
    declares to return a task."""
    e = expression.strip()
    while e.startswith("(") and match_close(e, 0) == len(e):
        e = e[1:-1].strip()
    if not e.endswith(")"):
        return False
    depth = 0
    for j in range(len(e) - 1, -1, -1):
        depth += e[j] in CLOSE
        depth -= e[j] in OPEN
        if depth == 0:
            callee = previous_token(e, j)
            # A library's function of the same name (QtConcurrent::run) is none of the tree's.
            qualifier = re.search(r"(\w+)\s*::\s*" + re.escape(callee) + r"\s*$", e[:j])
            if qualifier and (qualifier.group(1) == "std" or qualifier.group(1).startswith("Qt")):
                return False
            if callee == "then":
                return True
            through_object = re.search(r"(?:\.|->)\s*" + re.escape(callee) + r"\s*$", e[:j])
            return callee in TASK_MEMBERS or (not through_object and callee in TASK_FREE)
    return False


def without_unevaluated(text):
    """The text with the operands of sizeof, alignof, decltype and noexcept blanked."""
    out = text
    for m in UNEVALUATED.finditer(text):
        if text[m.end():m.end() + 1] == "(":
            open_at = m.end()
            close = match_close(text, open_at)
            if close < 0:
                continue
            out = out[:open_at] + " " * (close - open_at) + out[close:]
        else:
            out = out[:m.start()] + " " * (m.end() - m.start()) + out[m.end():]
    return out


def block_end(text, i):
    """Index of the `}` that closes the block holding i."""
    depth = 0
    while i < len(text):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            if depth == 0:
                return i
            depth -= 1
        i += 1
    return len(text)


def in_function_body(text, pos):
    """Whether the innermost block around pos is a function's (or lambda's) body or a statement
    block, not a class's or namespace's."""
    depth = 0
    for i in range(pos - 1, -1, -1):
        ch = text[i]
        if ch == "}":
            depth += 1
        elif ch == "{":
            if depth == 0:
                before = previous_token(text, i)
                return before in (")", ";", "{", "}", ">", "else", "do", "try", "mutable", "const", "noexcept",
                                  "override", "final")
            depth -= 1
    return False


def dropped_tasks(text, found, product):
    """(position, why) of each task the compiler lets through unowned: cast to void, a coroutine
    lambda whose task a std::function of void or a signal's call drops, and (in the product) a task
    local that its scope lets go without naming it again."""
    problems = []
    locals_ = {}  # name -> position of its declaration as a task local
    for m in LOCAL_DECLARATION.finditer(text):
        kind, name, how = m.group(2), m.group(3), m.group(4)
        if kind in ("return", "co_return", "co_await", "else", "new", "delete", "case") or name in ("operator",):
            continue
        if how == "(":
            continue  # a function's declaration as often as a local
        if how == "=":
            end = expression_end(text, m.end())
            value = text[m.end():end]
        else:
            end = match_close(text, m.end() - 1)
            if end < 0:
                continue
            value = text[m.end() - 1:end]
        is_task = task_type(kind) if kind != "auto" else how == "=" and starts_task(value)
        if not is_task or not in_function_body(text, m.start(3)):
            continue
        locals_[name] = m.start(3)
        if m.group("unused"):
            problems.append((m.start(3), "a task local marked [[maybe_unused]] runs with no owner; await it or "
                                         "start it through its owner's RequestScope"))
        elif product and not re.search(r"\b" + re.escape(name) + r"\b",
                                       without_unevaluated(text[end:block_end(text, end)])):
            problems.append((m.start(3), "a task kept in a local that its scope lets go unawaited; await it or "
                                         "start it through its owner's RequestScope"))
    for m in VOID_CAST.finditer(text):
        if m.group(0).endswith("("):
            operand = text[m.end():max(m.end(), match_close(text, m.end() - 1) - 1)]
        else:
            operand = text[m.end():expression_end(text, m.end())]
        bare = operand.strip()
        if starts_task(bare) or (re.fullmatch(r"\w+", bare) and bare in locals_):
            problems.append((m.start(), "a task cast to void runs with no owner; await it or start it through "
                                        "its owner's RequestScope"))
    for m in IGNORED.finditer(text):
        bare = text[m.end():expression_end(text, m.end())].strip()
        if starts_task(bare) or (re.fullmatch(r"\w+", bare) and bare in locals_):
            problems.append((m.start(), "a task assigned to std::ignore runs with no owner; await it or start "
                                        "it through its owner's RequestScope"))
    for start, end, _captures, returns in found:
        own = text[start:end]
        for inner_start, inner_end, _c, _r in found:
            if start < inner_start and inner_end <= end:
                own = own[:inner_start - start] + " " * (inner_end - inner_start) + own[inner_end - start:]
        # A coroutine, or a lambda that hands on a task it did not await.
        gives_task = task_type(returns) or COROUTINE_WORD.search(own) or any(
            starts_task(own[r.end():expression_end(own, r.end())]) for r in RETURN_WORD.finditer(own))
        if not gives_task:
            continue
        statement = max(text.rfind(";", 0, start), text.rfind("{", 0, start), text.rfind("}", 0, start)) + 1
        void_alias = VOID_FUNCTION_ALIASES and re.compile(
            r"\b(?:" + "|".join(re.escape(a) for a in sorted(VOID_FUNCTION_ALIASES)) + r")\b")
        if STD_FUNCTION_OF_VOID.search(text, statement, start) or (void_alias and
                                                                  void_alias.search(text, statement, start)):
            problems.append((start, "a lambda giving a task in a std::function of void: its task is dropped by "
                                    "every call; give the function a task type and await it"))
            continue
        # The innermost such call holding the lambda as an argument; a task handed to its owner's
        # scope there (`m_scope.start([...]() -> Task<> {...}(...))` inside a connected lambda) is
        # owned, not dropped.
        holder, holder_at = None, -1
        for c in DROPPING_CALL.finditer(text, 0, start):
            close = match_close(text, c.end() - 1)
            if close > end and c.start() > holder_at:
                holder, holder_at = c.group(1), c.start()
        for c in SCOPE_START.finditer(text, 0, start):
            close = match_close(text, c.end() - 1)
            if close > end and c.start() > holder_at:
                holder, holder_at = None, c.start()
        if holder == "connect":
            problems.append((start, "a lambda giving a task connected to a signal: its task is dropped by "
                                    "every emission; start it through its owner's RequestScope"))
        elif holder:
            problems.append((start, "a lambda giving a task handed to a timer or a queued call: its task is "
                                    "dropped when it runs; start it through its owner's RequestScope"))
    return problems


def allowed_starts(root):
    """path -> how many bare starts it may keep, from scripts/unowned-starts.txt ("path count reason")."""
    allowed = {}
    try:
        with open(os.path.join(root, "scripts", "unowned-starts.txt"), encoding="utf-8") as f:
            for raw in f:
                fields = raw.split("#", 1)[0].split()
                if len(fields) >= 2:
                    allowed[fields[0]] = int(fields[1])
    except FileNotFoundError:
        pass
    return allowed


def check(path, shown, starts_allowed=None):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = blank(f.read())

    def line(pos):
        return text.count("\n", 0, pos) + 1

    problems = []
    found = lambdas(text)
    task_names = {"Task"} | TASK_ALIASES
    for start, end, captures, returns in found:
        if not captures:
            continue
        # Its own body, without the lambdas nested in it.
        own = text[start:end]
        for inner_start, inner_end, _c, _r in found:
            if start < inner_start and inner_end <= end:
                own = own[:inner_start - start] + " " * (inner_end - inner_start) + own[inner_end - start:]
        declared = any(re.search(r"\b" + re.escape(name) + r"\b", returns) for name in task_names)
        if declared or COROUTINE_WORD.search(own):
            problems.append((line(start), "a lambda with captures returns a coroutine task; pass the captures as "
                                          "parameters of a coroutine instead"))
    for a, b in await_operands(text):
        for start, _end, _captures, _returns in found:
            if a <= start < b:
                problems.append((line(start), "a lambda inside a co_await operand; name it in a local first"))
                break
        for m in BRACED_TEMPORARY.finditer(text, a, b):
            problems.append((line(m.start()), "a braced temporary inside a co_await operand; name it in a local "
                                              "first"))
    for m in re.finditer(r"\bco_await\b", text):
        start, end = full_expression(text, m.start())
        if "?" in text[start:end]:
            problems.append((line(m.start()), "a conditional expression in a full expression with co_await; "
                                              "compute it into a local first"))
    for m in RETURNED_MEMBER.finditer(text):
        problems.append((line(m.start()), "co_return of a member moves from it; return a copy"))
    for m in RETURNED_NAME.finditer(text):
        name = m.group(1)
        if name in NOT_A_MEMBER_NAME or re.match(r"[ms]_", name):
            continue
        owner, start = enclosing_class(text, m.start())
        if owner and name in CLASS_MEMBERS.get(owner, set()) and not declared_locally(text, start, m.start(), name):
            problems.append((line(m.start()), "co_return of a member moves from it; return a copy"))
    product = shown.replace(os.sep, "/").startswith(STARTS_CHECKED)
    problems += [(line(pos), why) for pos, why in dropped_tasks(text, found, product)]
    for m in QCORO_CONNECT.finditer(text):
        problems.append((line(m.start()), "a coroutine started by QCoro::connect has no owner; start it through "
                                          "its owner's RequestScope"))
    if shown.replace(os.sep, "/").startswith(STARTS_CHECKED) and shown.replace(os.sep, "/") != STARTS_OWNER:
        # `unownedStart(load().then(...))` is one start.
        let_go = [(m.start(), match_close(text, m.end() - 1)) for m in UNOWNED_START.finditer(text)]
        starts = [a for a, _b in let_go] + [m.start() for m in BARE_START.finditer(text)
                                            if not any(a < m.start() < b for a, b in let_go)]
        if len(starts) > (starts_allowed or {}).get(shown.replace(os.sep, "/"), 0):
            for n in sorted({line(pos) for pos in starts}):
                problems.append((n, "a task started with a bare .then( or let go with unownedStart(; start it "
                                    "through its owner's RequestScope"))
    return [f"{shown}:{n}: {why}" for n, why in sorted(set(problems))]


# Every alias of a task type in the tree: a lambda declared to return one is a coroutine too.
TASK_ALIASES = set()
# Class name -> names of its data members, from the class definitions of the tree.
CLASS_MEMBERS = {}
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(?:\w+\s+)*?(\w+)\s*(?:final\s*)?(?::[^;{]*)?\{")
ACCESS = re.compile(r"^\s*(?:public|protected|private|signals|Q_SIGNALS|public\s+slots|private\s+slots|"
                    r"protected\s+slots)\s*:")


def class_members(text):
    """(class name, set of data member names) for each class or struct defined in the text."""
    found = []
    for m in CLASS_HEAD.finditer(text):
        open_at = m.end() - 1
        close = match_close(text, open_at)
        if close < 0:
            continue
        body = text[open_at + 1:close - 1]
        # Only the class's own level: nested bodies (functions, nested types, initialisers) blanked.
        flat, depth = [], 0
        for ch in body:
            if ch in "{(":
                depth += 1
                flat.append(" ")
            elif ch in "})":
                depth -= 1
                flat.append(" " if depth else ";" if ch == "}" else " ")
            else:
                flat.append(ch if depth == 0 else " ")
        names = set()
        for statement in "".join(flat).split(";"):
            statement = ACCESS.sub("", statement.strip())
            words = statement.split()
            if not words or words[0] in ("using", "typedef", "friend", "enum", "class", "struct", "template",
                                         "Q_OBJECT", "Q_PROPERTY", "Q_GADGET", "return"):
                continue
            head = statement.split("=")[0].strip()
            mm = re.search(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*(?::\s*\d+)?$", head)
            # A declaration has a type before the name.
            if mm and len(head[:mm.start()].strip()) > 0 and "operator" not in head:
                names.add(mm.group(1))
        found.append((m.group(1), names))
    return found


def enclosing_class(text, pos):
    """The class whose member function's body holds pos, and where that definition starts; (None, 0).
    The function is defined out of line (Class::name) or inside the class's own body."""
    inline = inline_member(text, pos)
    if inline[0]:
        return inline
    best = (None, 0)
    for m in MEMBER_DEFINITION.finditer(text, 0, pos):
        params_end = match_close(text, m.end() - 1)
        if params_end < 0 or params_end > pos:
            continue
        brace = text.find("{", params_end)
        semi = text.find(";", params_end)
        if brace < 0 or brace > pos or (0 <= semi < brace and ":" not in text[params_end:semi]):
            continue
        end = match_close(text, brace)
        if end > pos:
            best = (m.group(1), m.start())
    return best


def inline_member(text, pos):
    """(class, start of the function's head) when pos lies in a function defined inside the body of
    the innermost class that holds it; (None, 0) otherwise."""
    owner = None
    for m in CLASS_HEAD.finditer(text, 0, pos):
        open_at = m.end() - 1
        close = match_close(text, open_at)
        if close > pos and (owner is None or open_at > owner[1]):
            owner = (m.group(1), open_at)
    if owner is None:
        return None, 0
    name, open_at = owner
    # The brace block at the class's own level that holds pos is the function's body.
    i, depth, head = open_at + 1, 0, open_at + 1
    while i < pos:
        ch = text[i]
        if ch in "{(":
            if depth == 0 and ch == "{":
                body = i
            depth += 1
        elif ch in "})":
            depth -= 1
            if depth == 0 and ch == "}":
                head = i + 1
        elif depth == 0 and ch == ";":
            head = i + 1
        i += 1
    if depth == 0:
        return None, 0
    # Past an access label ("public:") at the head's start.
    label = ACCESS.match(text[head:body])
    return name, head + (label.end() if label else 0)


def declared_locally(text, start, pos, name):
    """Whether name is a parameter or a local declared between the definition's start and pos."""
    return re.search(r"[\w>&*\]]\s+[&*]*\s*" + re.escape(name) + r"\s*(?:[=;,){\[(:]|$)", text[start:pos]) is not None


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
# Where the build looks for the tree's own headers, besides the including file's folder.
INCLUDE_ROOTS = ("", "app")


def resolve_include(root, path, name, by_name=None):
    """The tree's file an #include names, or None (a library's header). A name found nowhere else
    is the tree's one file of that name, when there is one (a folder a target adds to its search)."""
    for base in [os.path.dirname(path)] + [os.path.join(root, r) for r in INCLUDE_ROOTS]:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    found = [p for p in (by_name or {}).get(os.path.basename(name), []) if p.endswith(os.sep + os.path.normpath(name))]
    return found[0] if len(found) == 1 else None


def include_closure(path, includes):
    """The file and every file of the tree it includes, directly or not."""
    seen, stack = set(), [path]
    while stack:
        unit = stack.pop()
        if unit in seen or unit is None:
            continue
        seen.add(unit)
        stack.extend(includes.get(unit, []))
    return seen


def class_bodies(text):
    """(open, close) of each class or struct body in the text."""
    spans = []
    for m in CLASS_HEAD.finditer(text):
        close = match_close(text, m.end() - 1)
        if close > 0:
            spans.append((m.end() - 1, close))
    return spans


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    reports = []
    paths = []
    for folder in FOLDERS:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs[:] = sorted(d for d in dirs if not d.startswith("build"))
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    paths.append(os.path.join(base, name))
    texts, includes, by_name = {}, {}, {}
    for path in paths:
        by_name.setdefault(os.path.basename(path), []).append(path)
    for path in paths:
        with open(path, encoding="utf-8", errors="replace") as f:
            raw = f.read()
        includes[path] = [resolve_include(root, path, name, by_name) for name in INCLUDE.findall(raw)]
        texts[path] = blank(raw)
        for m in TASK_ALIAS.finditer(texts[path]):
            TASK_ALIASES.add(m.group(1) or m.group(2))
    declared = {}
    names = "|".join([r"Task\s*(?:<[^;{}()]*>)?"] + [re.escape(a) for a in sorted(TASK_ALIASES)])
    for path in paths:
        text = texts[path]
        free, members, void_aliases = set(), set(), set()
        bodies = class_bodies(text) if "class" in text or "struct" in text else []
        for m in re.finditer(r"\b(?:" + names + r")\s+((?:\w+\s*::\s*)*)(\w+)\s*\(", text):
            if m.group(1) or any(a < m.start() < b for a, b in bodies):
                members.add(m.group(2))
            else:
                free.add(m.group(2))
        for m in VOID_FUNCTION_ALIAS.finditer(text):
            void_aliases.add(m.group(1) or m.group(2))
        declared[path] = (free, members, void_aliases)
        if bodies:
            for name, members_of in class_members(text):
                CLASS_MEMBERS.setdefault(name, set()).update(members_of)
    starts_allowed = allowed_starts(root)
    for path in paths:
        TASK_FREE.clear()
        TASK_MEMBERS.clear()
        VOID_FUNCTION_ALIASES.clear()
        for unit in include_closure(path, includes):
            free, members, void_aliases = declared.get(unit, (set(), set(), set()))
            TASK_FREE.update(free)
            TASK_MEMBERS.update(members)
            VOID_FUNCTION_ALIASES.update(void_aliases)
        reports += check(path, os.path.relpath(path, root), starts_allowed)
    for r in reports:
        print(r)
    if reports:
        print(f"check-coroutines: {len(reports)} place(s) against the coroutine rules in app/DEVELOPING.md",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
