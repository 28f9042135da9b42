// What the benchmark programs share: options, figures, memory readings, the run of a
// program in another mode, a private home folder, a seeded group and paint watching.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <vector>

class Database;
class QElapsedTimer;
class QWidget;
struct MaterialObject;

namespace bench {

// The milliseconds a running timer has counted, to the nanosecond.
double ms(const QElapsedTimer& t);

// The program's arguments as texts; sets QT_QPA_PLATFORM to offscreen when unset.
QStringList arguments(int argc, char** argv);

// The whole number after `name` in `args`; `fallback` when absent, not a number or below `least`.
int option(const QStringList& args, const char* name, int fallback, int least = 1);

// The text after `name` in `args`; empty when absent.
QString textOption(const QStringList& args, const char* name);

// The median, fastest and slowest of some figures (all 0 when there are none).
struct Figures {
    double median = 0, fastest = 0, slowest = 0;
};
Figures figures(std::vector<double> v);

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM"); -1 when unreadable.
double statusMb(const char* name);

// Runs this program in another mode; its output is kept in `out`.
bool runSelf(const QStringList& arguments, QByteArray* out);

// Points HOME and the XDG folders into `home`; before the application object is made.
void useHome(const QString& home);

// Cancels the cover fetches and lets the network work they leave end (for 300 ms), so
// that nothing is still in flight while the application is destroyed.
void settleBeforeExit();

// The mode of a program run again by SeededRuns, each with HOME as its home folder:
// "--seed-into HOME" seeds its database with `count` materials (seededMaterial, covers at
// "--cover-url"), with the search data when `withSearch`, and prints the time it took;
// "--measure-in HOME" runs `measure` with a widget application in the look of the
// program. Returns its exit code, or nothing in the driver (neither named).
std::optional<int> runMode(int& argc, char** argv, const QStringList& args, int count,
                           bool withSearch, const std::function<int()>& measure);

// The driver's side of a program measured in fresh processes, in a temporary folder
// removed at its end.
class SeededRuns {
public:
    // Runs the seeding process for `count` materials with covers at `coverUrl`; its
    // output is kept in `out`. False after printing "seeding failed".
    bool seed(int count, const QString& coverUrl, QByteArray* out);
    // Run number `run` (from 0): this program with "--measure-in HOME --materials COUNT"
    // and `extra`, HOME a fresh folder holding a copy of the seeded database (removed
    // after the run); its output is kept in `out`. False after printing "run N failed".
    bool run(int run, const QStringList& extra, QByteArray* out);

private:
    QTemporaryDir root_;
    QDir seedDocs_;
    int count_ = 0;
};

// Sizes `window` to 1200 x 800, makes it the root of the dialogs, masks and notices, and
// shows it.
void showWindow(QWidget& window);

// A cover as the parse service's hosts send them: a JPEG of 360 x 480.
QByteArray coverJpeg();

// Serves coverJpeg() from `server` (a FileServer of the test support); its address.
template <class Server>
QString serveCover(Server& server) {
    server.setBlob("cover.jpeg", coverJpeg());
    return server.url(QStringLiteral("/blob/cover.jpeg"));
}

// The material number `i` of a seeded group, its cover address `coverUrl?n=i`.
MaterialObject seededMaterial(int i, const QString& coverUrl);

// Opens the program's database in `docs` (made at need) and adds `count` materials made by
// `make` to its shown group, and the search data when `withSearch`; the database, or null
// after printing what failed. `groupKey` receives the group's key.
Database* seedGroup(const QString& docs, int count, const std::function<MaterialObject(int)>& make,
                    bool withSearch, QString* groupKey = nullptr);

// Counts the paints of a widget (and of its children at that time, with `children`).
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* w, bool children = false);
    int paints = 0;
    bool painted() const { return paints > 0; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
};

// Lets events run until `watch` saw a paint; false when none came within ten seconds.
bool waitForPaint(const PaintWatch& watch);

}  // namespace bench
