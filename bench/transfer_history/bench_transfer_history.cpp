// bench_transfer_history [rounds] [sizes...]
// A user's records with N finished uploads and N finished downloads (and a few rows of each in
// progress). Each round opens, alternately:
// - project: the upload list (its data source, the page's sections and list model) until the
//   first screen's rows (kScreenRows) can be drawn, then the storage download list until it has
//   loaded; each side's memory growth (resident set) is printed beside its time;
// - floor ("sqlite"): the SQLite library on the same file reading what those screens need: each
//   list's section counts, its rows in progress, and one window (kScreenRows) of its history in
//   list order, through an index as the project's.
// Prints "sample transfer-list-<N> ..." for the two lists together, and the upload and download
// lists apart, for bench/lib/report.py (ratio = floor / project), with rss_mb; the check is that
// both sides show the same newest finished rows.

#include <download/download_data_source.h>
#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <transfer_base/db/download_table_operation.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/upload_table_operation.h>
#include <transfer_base/internal/db/download_files_companion.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/upload_sections.h>
#include <upload/upload_data_source.h>

#include <QApplication>
#include <QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sqlite3.h>

namespace {

constexpr int kScreenRows = 12;
const QString kMobile = QStringLiteral("13800000000");

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QString uploadName(int i)
{
    return QStringLiteral("IMG_%1.jpg").arg(i, 6, 10, QLatin1Char('0'));
}

// The records: `rows` finished uploads and downloads, newest last, and three of each in progress.
bool makeRecords(int rows)
{
    auto records = std::make_shared<TransferDatabases>();
    FileTransferDatabase *db = records->transfer(kMobile);
    QList<UploadModelCompanion> uploads;
    for (int i = 0; i < rows + 3; ++i) {
        const bool done = i < rows;
        uploads << UploadModelCompanion::insert(
            QStringLiteral("/photos/") + uploadName(i), QStringLiteral("/photos/") + uploadName(i), 3000000 + i,
            QStringLiteral("jpg"), uploadName(i), QStringLiteral("/backup"), done ? 7 : 4,
            done ? QStringLiteral("11") : QStringLiteral("10"), 1000000 + i, done ? 2000000 + i : 0, QString(), 0);
    }
    if (QCoro::waitFor(UploadTableOperation::insertAll(db, uploads)).size() != uploads.size())
        return false;
    std::vector<QCoro::Task<qint64>> downloads;
    for (int i = 0; i < rows + 3; ++i) {
        const bool done = i < rows;
        const QString name = QStringLiteral("DOC_%1.pdf").arg(i, 6, 10, QLatin1Char('0'));
        downloads.push_back(DownloadTableOperation::addDownloadFile(
            db, DownloadFilesCompanion::insert(name, QStringLiteral("/docs/") + name, 50000, QString(),
                                               QStringLiteral("uuid-%1").arg(i), name, name, done ? 50000 : 100,
                                               done ? 2 : 0, QDateTime::fromSecsSinceEpoch(1700000000 + i), false)));
    }
    for (auto &t : downloads)
        if (QCoro::waitFor(std::move(t)) < 0)
            return false;
    return true;
}

struct Opened
{
    double uploadSeconds = -1, downloadSeconds = -1;
    double uploadMb = 0, downloadMb = 0;
    QString newestUpload, newestDownload;
};

Opened openProject(LoginState &login)
{
    Opened out;
    auto records = std::make_shared<TransferDatabases>();
    const double rss0 = rssMb();
    QElapsedTimer clock;
    clock.start();
    {
        UploadDataSource source(&login, records, nullptr);
        QCoro::waitFor(source.initialize());
        UploadSections sections(&source);
        TransferListModel model(&sections);
        // The first screen: every row on it drawable (its window read).
        const auto shown = [&] {
            for (int r = 0; r < qMin(kScreenRows, model.rowCount()); ++r)
                if (model.rowData(r).kind == TransferRowData::Kind::row && model.rowData(r).name.isEmpty())
                    return false;
            return true;
        };
        while (!shown()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        out.uploadSeconds = clock.nsecsElapsed() / 1e9;
        out.uploadMb = rssMb() - rss0;
        for (int r = 0; r < model.rowCount(); ++r) {
            const TransferRowData d = model.rowData(r);
            if (d.kind == TransferRowData::Kind::row && d.section == 2) {
                out.newestUpload = d.name;
                break;
            }
        }
        const double rss1 = rssMb();
        clock.restart();
        DownloadStorageDataSource downloads(&login, records, nullptr);
        QCoro::waitFor(downloads.initialize());
        // The download tab's first screen: its newest rows read.
        for (int r = 0; r < kScreenRows && r < downloads.rowCount(DownloadFileStatus::downloadSuccess); ++r)
            while (!downloads.rowAt(DownloadFileStatus::downloadSuccess, r))
                QCoreApplication::processEvents(QEventLoop::AllEvents);
        out.downloadSeconds = clock.nsecsElapsed() / 1e9;
        out.downloadMb = rssMb() - rss1;
        if (downloads.rowCount(DownloadFileStatus::downloadSuccess) > 0) {
            DownloadFileViewModel *first = nullptr;
            while (!(first = downloads.rowAt(DownloadFileStatus::downloadSuccess, 0)))
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            out.newestDownload = first->fileName();
        }
        downloads.clear();
        source.clear();
    }
    records.reset();
    spin(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

// What the two first screens need, read with the SQLite library: counts, rows in progress, and a
// window of each history.
Opened openFloor(const QString &file)
{
    Opened out;
    const double rss0 = rssMb();
    QElapsedTimer clock;
    clock.start();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return out;
    const auto run = [&](const char *sql, const std::function<void(sqlite3_stmt *)> &row) {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
            return false;
        while (sqlite3_step(s) == SQLITE_ROW) row(s);
        sqlite3_finalize(s);
        return true;
    };
    qint64 counted = 0;
    QList<QStringList> held;
    const auto keep = [&](sqlite3_stmt *s) {
        QStringList values;
        for (int c = 0; c < sqlite3_column_count(s); ++c)
            values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
        held << values;
    };
    const auto count = [&](sqlite3_stmt *s) { counted += sqlite3_column_int64(s, 0); };
    bool ok = run("SELECT * FROM upload_model WHERE category IN (0, 1) AND status != 7 ORDER BY finish_time DESC, "
                  "insert_time DESC",
                  keep) &&
              run("SELECT count(*) FROM upload_model WHERE category IN (0, 1) AND status = 7", count) &&
              run("SELECT asset_id FROM upload_model WHERE category IN (0, 1) AND status = 7 AND asset_id IS NOT "
                  "NULL AND asset_id != ''",
                  keep);
    const int before = int(held.size());
    ok = ok && run("SELECT * FROM upload_model WHERE category IN (0, 1) AND status = 7 ORDER BY finish_time DESC, "
                   "insert_time DESC, id DESC LIMIT 64 OFFSET 0",
                   keep);
    if (ok && held.size() > before)
        out.newestUpload = held.at(before).value(5);
    out.uploadSeconds = clock.nsecsElapsed() / 1e9;
    out.uploadMb = rssMb() - rss0;
    clock.restart();
    const int downloadsAt = int(held.size());
    ok = ok &&
         run("SELECT * FROM download_files WHERE save_to_album = 0 AND status_index < 2 ORDER BY "
             "status_update_time DESC",
             keep) &&
         run("SELECT count(*) FROM download_files WHERE save_to_album = 0 AND status_index >= 2", count) &&
         run("SELECT * FROM download_files WHERE save_to_album = 0 AND status_index >= 2 ORDER BY status_update_time "
             "DESC, id DESC LIMIT 64 OFFSET 0",
             keep);
    if (ok && held.size() > downloadsAt + 3)
        out.newestDownload = held.at(downloadsAt + 3).value(7);
    out.downloadSeconds = clock.nsecsElapsed() / 1e9;
    sqlite3_close(db);
    if (!ok)
        out.uploadSeconds = -1;
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty())
        sizes = {1000, 10000, 100000};
    std::printf(
        "Opening the upload and download lists over N finished rows each, to their first screen, against "
        "the SQLite library reading what those screens need (counts, rows in progress, one window of "
        "history). rss_mb: the resident memory the opening added. %d rounds.\n",
        rounds);
    std::fflush(stdout);
    for (int rows : sizes) {
        QTemporaryDir docs;
        platform::AppPaths::setRoot(docs.path());
        AuthRepository &repo = AuthRepository::instance();
        LoginState &login = repo.beginSignIn();
        AuthInfo info;
        info.mobile = kMobile;
        login.setAuthInfo(info);
        if (!makeRecords(rows)) {
            std::fprintf(stderr, "bench_transfer_history: cannot write the records\n");
            return 1;
        }
        const QString file = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(kMobile));
        spin(50);
        for (int r = 0; r < rounds; ++r) {
            for (int side = 0; side < 2; ++side) {
                const bool project = (side == 0) == (r % 2 == 0);
                const Opened o = project ? openProject(login) : openFloor(file);
                if (o.uploadSeconds < 0 || o.downloadSeconds < 0) {
                    std::fprintf(stderr, "bench_transfer_history: a side failed\n");
                    return 1;
                }
                if (o.newestUpload != uploadName(rows - 1) ||
                    o.newestDownload != QStringLiteral("DOC_%1.pdf").arg(rows - 1, 6, 10, QLatin1Char('0'))) {
                    std::fprintf(stderr, "bench_transfer_history: %s shows %s / %s as newest\n",
                                 project ? "the project" : "the floor", qPrintable(o.newestUpload),
                                 qPrintable(o.newestDownload));
                    return 1;
                }
                const char *who = project ? "project" : "sqlite";
                std::printf("sample transfer-list-%d %s %.6f rss_mb=%.1f\n", rows, who,
                            o.uploadSeconds + o.downloadSeconds, o.uploadMb + o.downloadMb);
                std::printf("sample transfer-list-upload-%d %s %.6f rss_mb=%.1f\n", rows, who, o.uploadSeconds,
                            o.uploadMb);
                std::printf("sample transfer-list-download-%d %s %.6f rss_mb=%.1f\n", rows, who, o.downloadSeconds,
                            o.downloadMb);
                std::fflush(stdout);
            }
        }
        repo.dropSignIn(&login);
        platform::AppPaths::setRoot({});
    }
    return 0;
}
