// The search over all materials' titles: a database file seeded with N materials in 50
// groups (titles of mixed Chinese and Latin words), then a user typing a few words,
// each prefix of the typed text one query, as the task-groups page runs it (hits up to
// the cap read whole, with their group names). Reports the median and the worst
// keystroke for the trigram index and for reading every title, and how long the
// search data of a database from an earlier version takes to build on its first open.
//
//   bench_search [--materials N] [--rounds R] [--small]   (default 100000, 3; --small: 2000, 1)
//
// It also times storing a tenth as many materials again in one transaction, before and
// after the search data exists (the triggers' cost for a cloud import).
//
// Goal: median and max per keystroke <= 30 ms at 100 000 materials.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "benchSupport.h"
#include "core/store/Database.h"
#include "core/store/Objects.h"
#include "core/store/materialSearch.h"

namespace {

using bench::ms;

const QStringList kWords = {
    QStringLiteral("搞笑"),     QStringLiteral("猫咪"),    QStringLiteral("日常"),
    QStringLiteral("美食"),     QStringLiteral("旅行"),    QStringLiteral("教程"),
    QStringLiteral("Vlog"),     QStringLiteral("Funny"),   QStringLiteral("cat"),
    QStringLiteral("Tutorial"), QStringLiteral("#shorts"), QStringLiteral("街头"),
    QStringLiteral("挑战"),     QStringLiteral("音乐"),    QStringLiteral("dance"),
    QStringLiteral("做饭"),     QStringLiteral("周末"),    QStringLiteral("Travel"),
    QStringLiteral("DIY"),      QStringLiteral("手工"),    QStringLiteral("萌宠"),
    QStringLiteral("开箱"),     QStringLiteral("Review"),  QStringLiteral("游戏"),
    QStringLiteral("精彩"),     QStringLiteral("瞬间"),    QStringLiteral("第"),
    QStringLiteral("集"),       QStringLiteral("新手"),    QStringLiteral("必看"),
};

QString title(QRandomGenerator& random) {
    QString t;
    const int words = 3 + int(random.bounded(5));
    for (int w = 0; w < words; ++w) {
        const QString& word = kWords.at(int(random.bounded(kWords.size())));
        if (!t.isEmpty() && (word.at(0).unicode() < 0x80 || random.bounded(3) == 0))
            t += QLatin1Char(' ');
        t += word;
    }
    return t + QStringLiteral(" %1").arg(random.bounded(100000));
}

MaterialObject material(const QString& groupKey, int i, QRandomGenerator& random) {
    MaterialObject m;
    m.taskKey = groupKey;
    m.name = title(random);
    m.name_low = m.name;
    m.homeUrl = QStringLiteral("https%3A%2F%2Fv.example.com%2F") + QString::number(i);
    m.imageUrl = QStringLiteral("https://p.example.com/cover/%1.jpg?x-expires=1700000000").arg(i);
    m.url =
        QStringLiteral("https://v.example.com/video/%1.mp4?x-expires=1700000000&sig=abcdef").arg(i);
    return m;
}

// Stores `n` more materials in one transaction, as a cloud import does; its time in ms.
double storeMore(Database& db, const QString& groupKey, int first, int n,
                 QRandomGenerator& random) {
    QElapsedTimer t;
    t.start();
    const QString error = db.transaction([&]() -> QString {
        QString e;
        for (int i = first; i < first + n; ++i)
            if (!insertMaterialObject(db, material(groupKey, i, random), &e)) return e;
        return {};
    });
    if (!error.isEmpty()) std::fprintf(stderr, "store failed: %s\n", qPrintable(error));
    return error.isEmpty() ? ms(t) : -1;
}

struct Figures {
    double median = 0;
    double max = 0;
    int keystrokes = 0;
};

Figures typeInto(Database& db, const QStringList& typed, int rounds, materialSearch::Method method,
                 bool* ok, int maxHits = materialSearch::kMaxHits) {
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        for (const QString& text : typed) {
            for (int length = 1; length <= text.size(); ++length) {
                QElapsedTimer t;
                t.start();
                const auto result = materialSearch::search(db, text.left(length), maxHits, method);
                times.push_back(ms(t));
                if (!result.error.isEmpty()) {
                    std::fprintf(stderr, "search failed: %s\n", qPrintable(result.error));
                    *ok = false;
                }
            }
        }
    }
    std::sort(times.begin(), times.end());
    Figures f;
    f.keystrokes = int(times.size());
    f.median = times.empty() ? 0 : times[times.size() / 2];
    f.max = times.empty() ? 0 : times.back();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool small = args.contains(QStringLiteral("--small"));
    int count = small ? 2000 : 100000;
    int rounds = small ? 1 : 3;
    if (const qsizetype i = args.indexOf(QStringLiteral("--materials"));
        i >= 0 && i + 1 < args.size())
        count = std::max(1, args.at(i + 1).toInt());
    if (const qsizetype i = args.indexOf(QStringLiteral("--rounds")); i >= 0 && i + 1 < args.size())
        rounds = std::max(1, args.at(i + 1).toInt());

    QTemporaryDir dir;
    QString error;
    const auto db = Database::open(dir.filePath(QStringLiteral("sqlite.db")), &error);
    if (!db) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(error));
        return 1;
    }
    createTaskObjectTable(*db);
    createMaterialObjectTable(*db);
    createClientObjectTable(*db);
    createIndexes(*db);

    // A database of an earlier version: the three tables only.
    QRandomGenerator random(20251216);
    QElapsedTimer seedTime;
    seedTime.start();
    QList<TaskObject> groups;
    error = db->transaction([&]() -> QString {
        for (int g = 0; g < 50; ++g) {
            TaskObject group;
            group.name = QStringLiteral("任务组 %1").arg(g + 1);
            if (!insertTaskObject(*db, group, &error)) return error;
            groups << group;
        }
        for (int i = 0; i < count; ++i) {
            if (!insertMaterialObject(*db, material(groups.at(i % groups.size()).key, i, random),
                                      &error))
                return error;
        }
        return {};
    });
    if (!error.isEmpty()) {
        std::fprintf(stderr, "seed failed: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("seeded %d materials in 50 groups in %.0f ms\n", count, ms(seedTime));

    const QStringList typed = {QStringLiteral("搞笑猫咪"), QStringLiteral("funny cat"),
                               QStringLiteral("美食 Vlog 12"), QStringLiteral("#shorts")};
    bool ok = true;
    const Figures scan = typeInto(*db, typed, rounds, materialSearch::Method::Scan, &ok);

    // What keeping the search data costs a batch of writes (a cloud import): the same
    // number of materials stored before and after it exists.
    const int batch = std::max(1, count / 10);
    const double plainWrite = storeMore(*db, groups.first().key, count, batch, random);

    QElapsedTimer build;
    build.start();
    if (const QString e = materialSearch::prepare(*db); !e.isEmpty()) {
        std::fprintf(stderr, "prepare failed: %s\n", qPrintable(e));
        return 1;
    }
    const double buildMs = ms(build);
    const double keptWrite = storeMore(*db, groups.first().key, count + batch, batch, random);
    if (plainWrite < 0 || keptWrite < 0) return 1;
    // The page asks on a read-only connection of its own, kept from query to query.
    const auto reader = materialSearch::openReader(db->path(), &error);
    if (!reader) {
        std::fprintf(stderr, "reader failed: %s\n", qPrintable(error));
        return 1;
    }
    const Figures index = typeInto(*reader, typed, rounds, materialSearch::Method::Best, &ok);
    const Figures counting = typeInto(*reader, typed, rounds, materialSearch::Method::Best, &ok, 0);

    // The two ways find the same materials.
    for (const QString& text : typed) {
        for (int length = 1; length <= text.size(); ++length) {
            const auto a =
                materialSearch::search(*db, text.left(length), 0, materialSearch::Method::Scan);
            const auto b =
                materialSearch::search(*db, text.left(length), 0, materialSearch::Method::Best);
            if (a.total != b.total) {
                std::fprintf(stderr, "different totals for \"%s\": scan %d, index %d\n",
                             qPrintable(text.left(length)), a.total, b.total);
                ok = false;
            }
        }
    }

    std::printf("first open: search data built in %.0f ms\n", buildMs);
    std::printf(
        "%d more materials in one transaction: %.0f ms without the search data, %.0f ms "
        "with it kept\n",
        batch, plainWrite, keptWrite);
    std::printf("keystrokes per way: %d (%d rounds of: %s)\n", index.keystrokes, rounds,
                qPrintable(typed.join(QStringLiteral(" | "))));
    std::printf("titles one by one: median %.1f ms, max %.1f ms\n", scan.median, scan.max);
    std::printf("trigram index:     median %.1f ms, max %.1f ms   (goal <= 30 ms)\n", index.median,
                index.max);
    std::printf("  of which finding and counting (no record read): median %.1f ms, max %.1f ms\n",
                counting.median, counting.max);
    return ok ? 0 : 1;
}
