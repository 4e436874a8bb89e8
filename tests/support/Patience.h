#pragma once
// How long a test waits for what must happen: one patience for every such wait in the suite. It is
// far beyond what any machine takes, one busy with other builds and test runs included, so that no
// verdict rests on the machine's speed; and well inside the time the test run gives each test
// (scripts/test runs ctest with --timeout 600), so that a wait that fails says so itself, with
// what it waited for, before the run ends the test.
//
//   ASSERT_TRUE(test::within([&] { return std::filesystem::exists(done); }));
//   ASSERT_TRUE(QTest::qWaitFor([&] { return !model.busy(); }, test::patienceMs));
//
// What must not happen is looked for over a short time of the test's own (`within(seen, 300ms)`
// expected false): such a wait is never what a success rests on.

#include <chrono>
#include <functional>

namespace quindle::test {

inline constexpr std::chrono::milliseconds patience = std::chrono::minutes(5);
/// The same in the whole milliseconds Qt's waits take.
inline constexpr int patienceMs = static_cast<int>(patience.count());
/// The same in seconds, for a time limit the code under test takes in seconds.
inline constexpr double patienceSeconds = std::chrono::duration<double>(patience).count();

/// Looks at `done` until it holds or `limit` has passed; whether it held.
bool within(const std::function<bool()>& done, std::chrono::milliseconds limit = patience);

}  // namespace quindle::test
