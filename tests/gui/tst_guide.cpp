#include <QtTest>

#include <QAbstractButton>
#include <QLabel>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTabBar>

#include "core/app/Global.h"
#include "core/flows/TaskActivityState.h"
#include "gui/dialogs/TutorialDialog.h"
#include "gui/pages/MyApp.h"
#include "gui/pages/MyHomePage.h"
#include "gui/pages/SettingActivity.h"
#include "support/AppFixture.h"
#include "support/GuiTest.h"

// The built-in guide is read against the running application: every name it quotes
// is one the user finds, and it claims nothing the build does not do.
class TestGuide : public QObject {
    Q_OBJECT

    guitest::AppFixture fixture;
    MyApp* app = nullptr;

    // Every text a user can find: tabs, buttons, labels, tool tips of each page, the
    // settings page and the entries of a material's menu.
    QStringList shownTexts() {
        QStringList texts = TaskActivityState::menuEntries();
        MyHomePage* home = app->home();
        for (int i = 0; i < home->tabBar()->count(); ++i) {
            texts << home->tabBar()->tabText(i);
            home->tabBar()->setCurrentIndex(i);
            QCoreApplication::processEvents();
        }
        SettingActivity settings;
        for (QWidget* root : {static_cast<QWidget*>(app), static_cast<QWidget*>(&settings)}) {
            for (QWidget* w : root->findChildren<QWidget*>()) {
                if (!w->toolTip().isEmpty()) texts << w->toolTip();
                if (auto* b = qobject_cast<QAbstractButton*>(w)) texts << b->text();
                if (auto* l = qobject_cast<QLabel*>(w)) texts << l->text();
            }
        }
        return texts;
    }

private slots:
    void initTestCase() {
        QVERIFY(fixture.start(QSize(1100, 760)));
        app = fixture.app();
    }
    void cleanupTestCase() { fixture.stop(); }

    void quotedNamesExist() {
        const QStringList texts = shownTexts();
        static const QRegularExpression quoted(QStringLiteral("“([^”]+)”"));
        int checked = 0;
        const auto& sections = TutorialDialog::sections();
        // The first section quotes the short-video apps' own buttons.
        for (qsizetype s = 1; s < sections.size(); ++s) {
            for (const auto& match : quoted.globalMatch(sections[s].second)) {
                const QString name = match.captured(1);
                QVERIFY2(
                    texts.contains(name),
                    qPrintable(QStringLiteral("the guide names \"%1\", which the app does not show")
                                   .arg(name)));
                ++checked;
            }
        }
        QVERIFY(checked >= 10);
    }

    // What the guide says of preview and of the browser holds for this build: the
    // card's eye opens the cover, videos play from the menu, and there is no entry that
    // opens a material's page in the browser.
    void claimsHold() {
        QString guide;
        for (const auto& [head, body] : TutorialDialog::sections()) guide += head + body;
        for (const QString& sentence : guide.split(QChar(u'。'))) {
            if (sentence.contains(QStringLiteral("眼睛图标"))) {
                QVERIFY2(sentence.contains(QStringLiteral("封面")) &&
                             !sentence.contains(QStringLiteral("播放")),
                         qPrintable(sentence));
            }
        }
        bool browserEntry = false;
        for (const QString& e : TaskActivityState::menuEntries())
            browserEntry = browserEntry || e.contains(QStringLiteral("浏览器"));
        QCOMPARE(guide.contains(QStringLiteral("浏览器")), browserEntry);
        QVERIFY(guide.contains(QStringLiteral("“预览视频”")));
    }
};

VIDRAKE_TEST_GUI_MAIN(TestGuide)
#include "tst_guide.moc"
