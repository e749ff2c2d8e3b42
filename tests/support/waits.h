#pragma once

#include <QDeadlineTimer>
#include <QTest>

namespace quorin::test {

// Whether `condition` holds the whole time while the event loop runs for `ms`
// milliseconds; false as soon as it is found false. For what must not happen (a dialog
// that must not open) where no state tells that it never will: whatever can be
// waited for is waited for with QTRY_VERIFY instead.
template<typename Condition> bool StaysTrueFor(int ms, Condition condition)
{
    const QDeadlineTimer deadline(ms);
    do {
        if (!condition())
            return false;
        QTest::qWait(1);
    } while (!deadline.hasExpired());
    return condition();
}

} // namespace quorin::test
