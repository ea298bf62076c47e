#pragma once

#include <QString>

#include <functional>

namespace testsupport {

class FakeHttpServer;

// The path roundTrip asks for; no route serves it, so the server answers 404 and only records it.
inline const QString kBarrierPath = QStringLiteral("/__test_barrier");

/**
 * Barriers for "nothing happens" checks, in place of sleeping and hoping.
 *
 * settleEvents runs the event loop until a chain of queued calls, each posted from the one before,
 * has come through: everything the code under test had queued before the call, and what that work
 * queued in turn up to the given depth, has been handled by then.
 */
void settleEvents(int rounds = 8);

/**
 * Runs the event loop until the condition holds or the time runs out; answers the condition.
 * QTest::qWaitFor sleeps 10 ms after each pass over the pending events, so a long chain of queued
 * steps (hundreds of uploads, each a few hops through the loop) crawls at one hop per 10 ms; this
 * one sleeps only until the next event, and wakes every 10 ms to look at state other threads change.
 */
bool waitUntil(const std::function<bool()> &condition, int timeoutMs);

/**
 * Settles the events, then sends a request of our own to the server and waits for its answer: a
 * request the code under test had handed to the network before has reached the server by then
 * (its connection was opened first on the same loopback listener). The barrier request is recorded
 * under kBarrierPath, so count requests by path after it.
 */
bool roundTrip(const FakeHttpServer &server);

/**
 * Waits for a timer started now with the given interval (plus the slack a coarse timer may take),
 * then settles the events: a timer of that interval or shorter that the code under test started
 * before has fired by then, and what it queued has run. For delays that must pass without an
 * effect, where the object lets the test set the delay but not observe the wait.
 */
void afterTimersOf(int intervalMs);

}  // namespace testsupport
