#pragma once

#include <functional>

class QObject;

// Wait-until-ready polling. Each kind keeps at most one pending wait: a new wait
// cancels the earlier one, whose callback then never runs. The first test takes
// place one period (100 ms) after the call, even when the value is already set.
namespace LoopUtil {
inline constexpr int kPeriodMs = 100;

void loopWait_sharedPreferences(std::function<void()> callback);
void loopWait_db(std::function<void()> callback);
// Calls the callback at once, synchronously.
void loopWait_null(const std::function<void()>& callback);
// Runs `callback` once the database is published: at once when it already is,
// otherwise at the first poll (every period) that finds it. Each call waits on its
// own and never replaces another wait; the wait ends with `owner`.
void whenDbReady(QObject* owner, std::function<void()> callback);
// Drops every pending wait: none of their callbacks runs afterwards.
void cancelAll();
}  // namespace LoopUtil

using LoopUtil::loopWait_db;
using LoopUtil::loopWait_null;
using LoopUtil::loopWait_sharedPreferences;
