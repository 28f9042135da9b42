#include <QtTest>
#include "support/GuiTest.h"
class T : public QObject { Q_OBJECT private slots: void placeholder() { QVERIFY(true); } };
VIDRAKE_TEST_GUI_MAIN(T)
#include "tst_views.moc"
