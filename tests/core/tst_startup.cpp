#include <QtTest>
#include "support/TestEnv.h"
class T : public QObject { Q_OBJECT private slots: void a() { QVERIFY(true); } };
VIDRAKE_TEST_GUILESS_MAIN(T)
#include "tst_startup.moc"
