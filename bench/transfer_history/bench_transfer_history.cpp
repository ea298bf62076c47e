// bench_transfer_history [rounds] [sizes...]
// A user's records with N finished uploads and N finished downloads (and a few rows of each in
// progress). Each round measures, alternately, the project and the floor on the same file:
// - first screen ("transfer-list-<N>"): the project opens the upload list (its data source, the
//   page's sections and list model) until the first screen's rows (kScreenRows) can be drawn, then
//   the storage download list until its first rows are read; the floor ("sqlite") reads what those
//   screens need with the SQLite library: each list's rows in progress, its count of finished rows
//   (and the upload list's finished assets), and the first window of its history;
// - end ("transfer-history-end-<N>"): with both lists open, a jump to the last row of each, until
//   it can be drawn; the floor reads the last window of each history from the bottom;
// - middle ("transfer-history-middle-<N>"): then a jump to row N / 2 of each, until it can be drawn;
//   the floor walks the keys of the rows before that row's window from the top in one statement
//   and reads the window from the last of them. The project walks there from the nearest window it
//   read, in one job on the UI thread: the longest the UI thread did not turn during each jump is
//   printed beside both jumps (stall_ms; the floor's is its longer list's read, which it makes in
//   one go on that thread);
// - whole scroll ("transfer-history-scroll-<N>"): every window of both histories, top to bottom,
//   each read after the one before it and every row of it shown; the floor reads the same
//   windows, each from its neighbour's key.
// The floor reads through the same indexes, each window by key (no offset), and turns every row
// into text as the project turns it into an item. The heap in use that the first screen added
// (malloc's count, arenas and mapped blocks alike, the list still open) is printed beside its time. Both sides must
// show the same newest and oldest rows. Then how each figure grows with N is printed.

#include <download/download_data_source.h>
#include <login/model/auth_info.h>
#include <login/repository/auth_repository.h>
#include <platform/app_paths.h>
#include <transfer_base/db/file_transfer_database.h>
#include <transfer_base/db/transfer_databases.h>
#include <transfer_base/db/upload_table_operation.h>
#include <transport/internal/transfer_list_model.h>
#include <transport/internal/upload_sections.h>
#include <upload/upload_data_source.h>

#include "bench/lib/stall_meter.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

#include <malloc.h>
#include <sqlite3.h>

namespace {

constexpr int kScreenRows = 12;
constexpr int kWindow = 64;
constexpr int kInProgress = 3;
const QString kMobile = QStringLiteral("13800000000");

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Bytes of heap in use now: what the allocator handed out and did not have back, the blocks it
// served by mmap (large ones, such as a window's row list) included.
double heapMb()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

QString uploadName(int i)
{
    return QStringLiteral("IMG_%1.jpg").arg(i, 7, 10, QLatin1Char('0'));
}

QString downloadName(int i)
{
    return QStringLiteral("DOC_%1.pdf").arg(i, 7, 10, QLatin1Char('0'));
}

bool exec(sqlite3 *db, const char *sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The records: the file the product makes (its tables and indexes), then `rows` finished uploads
// and downloads, newest last, and a few of each in progress, written in one transaction.
bool makeRecords(int rows)
{
    {
        auto records = std::make_shared<TransferDatabases>();
        FileTransferDatabase *db = records->transfer(kMobile);
        if (!db || !QCoro::waitFor(UploadTableOperation::queryListStart(db)).isOk())
            return false;
        records->closeTransfer();
    }
    spin(20);
    const QString file = FileTransferDatabase::pathForKey(FileTransferDatabase::safeKey(kMobile));
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return false;
    bool ok = exec(db, "BEGIN");
    sqlite3_stmt *up = nullptr;
    sqlite3_stmt *down = nullptr;
    ok = ok &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO upload_model (local_path, uri, file_size, file_type, file_name, remote_path, "
                            "status, pieces, insert_time, finish_time, fail_reason, asset_id, category) VALUES (?, ?, "
                            "?, 'jpg', ?, '/backup', ?, ?, ?, ?, '', NULL, 0)",
                            -1, &up, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db,
                            "INSERT INTO download_files (remote_file_name, remote_file_path, file_size, md5, uuid, "
                            "local_file_display_name, local_file_save_name, download_size, status_index, finish_time, "
                            "status_update_time, save_to_album) VALUES (?, ?, 50000, '', ?, ?, ?, ?, ?, NULL, ?, 0)",
                            -1, &down, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < rows + kInProgress; ++i) {
        const bool done = i < rows;
        const QByteArray name = uploadName(i).toUtf8();
        const QByteArray path = "/photos/" + name;
        sqlite3_bind_text(up, 1, path.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(up, 2, path.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(up, 3, 3000000 + i);
        sqlite3_bind_text(up, 4, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(up, 5, done ? 7 : 4);
        sqlite3_bind_text(up, 6, done ? "11" : "10", -1, SQLITE_STATIC);
        sqlite3_bind_int64(up, 7, 1000000 + i);
        sqlite3_bind_int64(up, 8, done ? 2000000 + i : 0);
        ok = sqlite3_step(up) == SQLITE_DONE && sqlite3_reset(up) == SQLITE_OK;
        const QByteArray doc = downloadName(i).toUtf8();
        const QByteArray docPath = "/docs/" + doc;
        const QByteArray uuid = "uuid-" + QByteArray::number(i);
        sqlite3_bind_text(down, 1, doc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(down, 2, docPath.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(down, 3, uuid.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(down, 4, doc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(down, 5, doc.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(down, 6, done ? 50000 : 100);
        sqlite3_bind_int64(down, 7, done ? 2 : 0);
        sqlite3_bind_int64(down, 8, 1700000000 + i);
        ok = ok && sqlite3_step(down) == SQLITE_DONE && sqlite3_reset(down) == SQLITE_OK;
    }
    sqlite3_finalize(up);
    sqlite3_finalize(down);
    ok = ok && exec(db, "COMMIT");
    sqlite3_close(db);
    return ok;
}

struct Figures
{
    double screenSeconds = -1, uploadScreenSeconds = -1, downloadScreenSeconds = -1;
    double screenHeapMb = 0;
    double endSeconds = -1, scrollSeconds = -1, middleSeconds = -1;
    // The longest the UI thread did not turn during each jump.
    double endStallSeconds = 0, middleStallSeconds = 0;
    QString newestUpload, newestDownload, oldestUpload, oldestDownload, middleUpload, middleDownload;
    qint64 scrolledRows = 0;
};

template <class Source, class Status, class NameOf>
bool scrollAll(Source &source, Status status, NameOf nameOf, qint64 *rows)
{
    const int count = source.rowCount(status);
    for (int first = 0; first < count; first += kWindow) {
        decltype(source.rowAt(status, first)) item = nullptr;
        while (!(item = source.rowAt(status, first))) QCoreApplication::processEvents(QEventLoop::AllEvents);
        // A scroll shows every row: each one's item, as the floor turns each row into text.
        const int last = qMin(first + kWindow, count) - 1;
        for (int at = first; at <= last; ++at) {
            item = source.rowAt(status, at);
            if (!item || nameOf(item).isEmpty())
                return false;
        }
        *rows += last - first + 1;
    }
    return true;
}

Figures runProject(LoginState &login, bool scroll)
{
    Figures out;
    auto records = std::make_shared<TransferDatabases>();
    const double heap0 = heapMb();
    QElapsedTimer clock;
    clock.start();
    {
        UploadDataSource uploads(&login, records, nullptr);
        QCoro::waitFor(uploads.initialize());
        UploadSections sections(&uploads);
        TransferListModel model(&sections);
        // The first screen: every row on it drawable (its window read).
        const auto shown = [&] {
            for (int r = 0; r < qMin(kScreenRows, model.rowCount()); ++r)
                if (model.rowData(r).kind == TransferRowData::Kind::row && model.rowData(r).name.isEmpty())
                    return false;
            return true;
        };
        while (!shown()) QCoreApplication::processEvents(QEventLoop::AllEvents);
        out.uploadScreenSeconds = clock.nsecsElapsed() / 1e9;
        for (int r = 0; r < model.rowCount(); ++r) {
            const TransferRowData d = model.rowData(r);
            if (d.kind == TransferRowData::Kind::row && d.section == 2) {
                out.newestUpload = d.name;
                break;
            }
        }
        clock.restart();
        DownloadStorageDataSource downloads(&login, records, nullptr);
        QCoro::waitFor(downloads.initialize());
        const auto done = DownloadFileStatus::downloadSuccess;
        for (int r = 0; r < kScreenRows && r < downloads.rowCount(done); ++r)
            while (!downloads.rowAt(done, r)) QCoreApplication::processEvents(QEventLoop::AllEvents);
        out.downloadScreenSeconds = clock.nsecsElapsed() / 1e9;
        out.screenSeconds = out.uploadScreenSeconds + out.downloadScreenSeconds;
        out.screenHeapMb = heapMb() - heap0;
        if (downloads.rowCount(done) > 0)
            out.newestDownload = downloads.rowAt(done, 0)->fileName();

        // The jump to the end of both lists.
        const auto finished = UploadFileStatus::uploadSuccess;
        const int lastUpload = uploads.rowCount(finished) - 1;
        const int lastDownload = downloads.rowCount(done) - 1;
        bench::StallMeter meter;
        clock.restart();
        meter.restart();
        UploadItemVModel *oldestUpload = nullptr;
        while (!(oldestUpload = uploads.rowAt(finished, lastUpload)))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        DownloadFileViewModel *oldestDownload = nullptr;
        while (!(oldestDownload = downloads.rowAt(done, lastDownload)))
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        out.endSeconds = clock.nsecsElapsed() / 1e9;
        out.endStallSeconds = meter.longestSecondsNow();
        out.oldestUpload = oldestUpload->fileName();
        out.oldestDownload = oldestDownload->fileName();

        // The jump to the middle of both lists.
        clock.restart();
        meter.restart();
        int turns = 0;
        UploadItemVModel *middleUpload = nullptr;
        for (; !(middleUpload = uploads.rowAt(finished, uploads.rowCount(finished) / 2)); ++turns)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        DownloadFileViewModel *middleDownload = nullptr;
        for (; !(middleDownload = downloads.rowAt(done, downloads.rowCount(done) / 2)); ++turns)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        out.middleSeconds = clock.nsecsElapsed() / 1e9;
        out.middleStallSeconds = meter.longestSecondsNow();
        if (turns > 0 && meter.polls() == 0) {
            std::fprintf(stderr, "the UI thread's event loop is not GLib's: no stall measured\n");
            out.middleSeconds = -1;
        }
        out.middleUpload = middleUpload->fileName();
        out.middleDownload = middleDownload->fileName();

        if (scroll) {
            // A whole scroll from the top, window after window.
            UploadDataSource scrolledUploads(&login, records, nullptr);
            QCoro::waitFor(scrolledUploads.initialize());
            DownloadStorageDataSource scrolledDownloads(&login, records, nullptr);
            QCoro::waitFor(scrolledDownloads.initialize());
            clock.restart();
            const bool ok =
                scrollAll(
                    scrolledUploads, finished, [](UploadItemVModel *i) { return i->fileName(); }, &out.scrolledRows) &&
                scrollAll(
                    scrolledDownloads, done, [](DownloadFileViewModel *vm) { return vm->fileName(); },
                    &out.scrolledRows);
            out.scrollSeconds = ok ? clock.nsecsElapsed() / 1e9 : -1;
            scrolledDownloads.clear();
            scrolledUploads.clear();
        }
        downloads.clear();
        uploads.clear();
    }
    records.reset();
    spin(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return out;
}

// The floor: the SQLite library on the same file, through the same indexes.
class Floor
{
public:
    explicit Floor(const QString &file)
    {
        if (sqlite3_open_v2(file.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            m_db = nullptr;
    }
    ~Floor()
    {
        for (auto &[sql, statement] : m_kept) sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    bool ok() const { return m_db && m_ok; }

    // Runs `sql` with `values` bound; every row becomes its columns' text in `rows`.
    void run(const char *sql, const std::vector<qint64> &values, QList<QStringList> *rows, qint64 *first = nullptr)
    {
        sqlite3_stmt *&s = m_kept[sql];
        if (!s && sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) {
            m_ok = false;
            return;
        }
        for (size_t i = 0; i < values.size(); ++i) sqlite3_bind_int64(s, int(i + 1), values[i]);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (first)
                *first = sqlite3_column_int64(s, 0);
            if (!rows)
                continue;
            QStringList values;
            for (int c = 0; c < sqlite3_column_count(s); ++c)
                values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
            rows->append(values);
        }
        if (rc != SQLITE_DONE)
            m_ok = false;
        sqlite3_reset(s);
    }

    // Steps through the rows of `sql` (its columns all integers) and keeps the last row's in `last`.
    void walk(const char *sql, const std::vector<qint64> &values, std::vector<qint64> *last)
    {
        sqlite3_stmt *&s = m_kept[sql];
        if (!s && sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK) {
            m_ok = false;
            return;
        }
        for (size_t i = 0; i < values.size(); ++i) sqlite3_bind_int64(s, int(i + 1), values[i]);
        last->assign(size_t(sqlite3_column_count(s)), 0);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW)
            for (size_t c = 0; c < last->size(); ++c) (*last)[c] = sqlite3_column_int64(s, int(c));
        if (rc != SQLITE_DONE)
            m_ok = false;
        sqlite3_reset(s);
    }

private:
    sqlite3 *m_db = nullptr;
    bool m_ok = true;
    std::map<const char *, sqlite3_stmt *> m_kept;
};

// The upload history's rows: name at column 5, key (finish, insert, id) at 10, 9 and 0.
const char *const kUploadTop =
    "SELECT id, local_path, uri, file_size, file_type, file_name, remote_path, status, pieces, insert_time, "
    "finish_time, fail_reason, asset_id, category FROM upload_model WHERE category IN (0, 1) AND (status = 7) = 1 "
    "ORDER BY finish_time DESC, insert_time DESC, id DESC LIMIT ?";
const char *const kUploadNext =
    "SELECT id, local_path, uri, file_size, file_type, file_name, remote_path, status, pieces, insert_time, "
    "finish_time, fail_reason, asset_id, category FROM upload_model WHERE category IN (0, 1) AND (status = 7) = 1 "
    "AND (finish_time, insert_time, id) < (?, ?, ?) ORDER BY finish_time DESC, insert_time DESC, id DESC LIMIT ?";
const char *const kUploadBottom =
    "SELECT id, local_path, uri, file_size, file_type, file_name, remote_path, status, pieces, insert_time, "
    "finish_time, fail_reason, asset_id, category FROM upload_model WHERE category IN (0, 1) AND (status = 7) = 1 "
    "ORDER BY finish_time ASC, insert_time ASC, id ASC LIMIT ?";
// The download history's rows: display name at column 6, key (update time, id) at 11 and 0.
const char *const kDownloadTop =
    "SELECT id, remote_file_name, remote_file_path, file_size, md5, uuid, local_file_display_name, "
    "local_file_save_name, download_size, status_index, finish_time, status_update_time, save_to_album FROM "
    "download_files WHERE save_to_album = 0 AND (status_index >= 2) = 1 ORDER BY status_update_time DESC, id DESC "
    "LIMIT ?";
const char *const kDownloadNext =
    "SELECT id, remote_file_name, remote_file_path, file_size, md5, uuid, local_file_display_name, "
    "local_file_save_name, download_size, status_index, finish_time, status_update_time, save_to_album FROM "
    "download_files WHERE save_to_album = 0 AND (status_index >= 2) = 1 AND (status_update_time, id) < (?, ?) "
    "ORDER BY status_update_time DESC, id DESC LIMIT ?";
const char *const kDownloadBottom =
    "SELECT id, remote_file_name, remote_file_path, file_size, md5, uuid, local_file_display_name, "
    "local_file_save_name, download_size, status_index, finish_time, status_update_time, save_to_album FROM "
    "download_files WHERE save_to_album = 0 AND (status_index >= 2) = 1 ORDER BY status_update_time ASC, id ASC "
    "LIMIT ?";

// The keys of the rows passed over on the way to a window, in each history's order.
const char *const kUploadKeys =
    "SELECT finish_time, insert_time, id FROM upload_model WHERE category IN (0, 1) AND (status = 7) = 1 "
    "ORDER BY finish_time DESC, insert_time DESC, id DESC LIMIT ?";
const char *const kDownloadKeys =
    "SELECT status_update_time, id FROM download_files WHERE save_to_album = 0 AND (status_index >= 2) = 1 "
    "ORDER BY status_update_time DESC, id DESC LIMIT ?";

// The row at `index` of a history, as the floor reaches it: the keys of the rows before its window
// walked from the top in one statement, then the window read from the last of them; its text.
QStringList floorRowAt(Floor &floor, qint64 index, const char *top, const char *keys, const char *next)
{
    const qint64 first = index - index % kWindow;
    QList<QStringList> window;
    if (first == 0) {
        floor.run(top, {kWindow}, &window);
    } else {
        std::vector<qint64> last;
        floor.walk(keys, {first}, &last);
        last.push_back(kWindow);
        floor.run(next, last, &window);
    }
    return window.value(index - first);
}

Figures runFloor(const QString &file, bool scroll)
{
    Figures out;
    const double heap0 = heapMb();
    QElapsedTimer clock;
    clock.start();
    Floor floor(file);
    QList<QStringList> held;
    qint64 uploadCount = 0, downloadCount = 0;
    floor.run(
        "SELECT id, local_path, uri, file_size, file_type, file_name, remote_path, status, pieces, "
        "insert_time, finish_time, fail_reason, asset_id, category FROM upload_model WHERE category IN (0, 1) "
        "AND (status = 7) = 0 ORDER BY finish_time DESC, insert_time DESC, id DESC",
        {}, &held);
    floor.run("SELECT count(*) FROM upload_model WHERE category IN (0, 1) AND (status = 7) = 1", {}, nullptr,
              &uploadCount);
    floor.run(
        "SELECT asset_id FROM upload_model WHERE category IN (0, 1) AND (status = 7) = 1 AND asset_id IS NOT "
        "NULL AND asset_id != ''",
        {}, &held);
    QList<QStringList> uploadTop;
    floor.run(kUploadTop, {kWindow}, &uploadTop);
    out.uploadScreenSeconds = clock.nsecsElapsed() / 1e9;
    clock.restart();
    floor.run(
        "SELECT id, remote_file_name, remote_file_path, file_size, md5, uuid, local_file_display_name, "
        "local_file_save_name, download_size, status_index, finish_time, status_update_time, save_to_album "
        "FROM download_files WHERE save_to_album = 0 AND (status_index >= 2) = 0 ORDER BY status_update_time "
        "DESC, id DESC",
        {}, &held);
    floor.run("SELECT count(*) FROM download_files WHERE save_to_album = 0 AND (status_index >= 2) = 1", {}, nullptr,
              &downloadCount);
    QList<QStringList> downloadTop;
    floor.run(kDownloadTop, {kWindow}, &downloadTop);
    out.downloadScreenSeconds = clock.nsecsElapsed() / 1e9;
    out.screenSeconds = out.uploadScreenSeconds + out.downloadScreenSeconds;
    out.screenHeapMb = heapMb() - heap0;
    if (!uploadTop.isEmpty())
        out.newestUpload = uploadTop.first().value(5);
    if (!downloadTop.isEmpty())
        out.newestDownload = downloadTop.first().value(6);

    // The last window of each history, from the bottom.
    clock.restart();
    QList<QStringList> uploadEnd, downloadEnd;
    floor.run(kUploadBottom, {uploadCount % kWindow ? uploadCount % kWindow : kWindow}, &uploadEnd);
    const double uploadEndSeconds = clock.nsecsElapsed() / 1e9;
    floor.run(kDownloadBottom, {downloadCount % kWindow ? downloadCount % kWindow : kWindow}, &downloadEnd);
    out.endSeconds = clock.nsecsElapsed() / 1e9;
    if (!uploadEnd.isEmpty())
        out.oldestUpload = uploadEnd.first().value(5);
    if (!downloadEnd.isEmpty())
        out.oldestDownload = downloadEnd.first().value(6);
    // Each list's read is one stretch of the UI thread.
    out.endStallSeconds = std::max(uploadEndSeconds, out.endSeconds - uploadEndSeconds);

    // The middle row of each history.
    clock.restart();
    out.middleUpload = floorRowAt(floor, uploadCount / 2, kUploadTop, kUploadKeys, kUploadNext).value(5);
    const double uploadMiddle = clock.nsecsElapsed() / 1e9;
    out.middleDownload = floorRowAt(floor, downloadCount / 2, kDownloadTop, kDownloadKeys, kDownloadNext).value(6);
    out.middleSeconds = clock.nsecsElapsed() / 1e9;
    out.middleStallSeconds = std::max(uploadMiddle, out.middleSeconds - uploadMiddle);

    if (scroll) {
        clock.restart();
        QList<QStringList> window;
        floor.run(kUploadTop, {kWindow}, &window);
        while (!window.isEmpty()) {
            out.scrolledRows += window.size();
            const QStringList last = window.last();
            window.clear();
            floor.run(kUploadNext,
                      {last.value(10).toLongLong(), last.value(9).toLongLong(), last.value(0).toLongLong(), kWindow},
                      &window);
        }
        floor.run(kDownloadTop, {kWindow}, &window);
        while (!window.isEmpty()) {
            out.scrolledRows += window.size();
            const QStringList last = window.last();
            window.clear();
            floor.run(kDownloadNext, {last.value(11).toLongLong(), last.value(0).toLongLong(), kWindow}, &window);
        }
        out.scrollSeconds = clock.nsecsElapsed() / 1e9;
    }
    if (!floor.ok())
        out.screenSeconds = -1;
    return out;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Rounds asked for apply to every size. Unasked, a size of at most 100,000 rows times 9 rounds,
    // whose jumps of a fraction of a millisecond three rounds cannot settle; a million times 3, its
    // whole scroll taking 15 s a round.
    const int asked = argc > 1 ? std::max(1, atoi(argv[1])) : 0;
    const auto roundsFor = [asked](int rows) { return asked ? asked : rows <= 100000 ? 9 : 3; };
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(std::max(1, atoi(argv[i])));
    if (sizes.empty())
        sizes = {10000, 100000, 1000000};
    std::printf(
        "Both transfer lists over N finished rows each against the SQLite library reading the same windows "
        "by key through the same indexes: first screen, a jump to the end, a jump to the middle, a whole scroll. "
        "heap_mb: the heap in use the first screen added; stall_ms: the longest the UI thread did not turn "
        "during a jump. Rounds: %s.\n",
        asked ? qPrintable(QString::number(asked)) : "9 up to 100,000 rows, 3 above");
    std::fflush(stdout);
    // Medians per size: first screen, end, whole scroll, for the project and the floor.
    struct Growth
    {
        int rows;
        double screen[2], end[2], middle[2], scroll[2];
    };
    std::vector<Growth> growth;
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
        std::vector<double> screen[2], end[2], middle[2], scroll[2];
        const int rounds = roundsFor(rows);
        for (int r = 0; r < rounds; ++r) {
            for (int side = 0; side < 2; ++side) {
                const bool project = (side == 0) == (r % 2 == 0);
                const Figures f = project ? runProject(login, true) : runFloor(file, true);
                if (f.screenSeconds < 0 || f.endSeconds < 0 || f.scrollSeconds < 0 || f.middleSeconds < 0) {
                    std::fprintf(stderr, "bench_transfer_history: the %s failed\n", project ? "project" : "floor");
                    return 1;
                }
                if (f.newestUpload != uploadName(rows - 1) || f.newestDownload != downloadName(rows - 1) ||
                    f.oldestUpload != uploadName(0) || f.oldestDownload != downloadName(0) ||
                    f.middleUpload != uploadName(rows - 1 - rows / 2) ||
                    f.middleDownload != downloadName(rows - 1 - rows / 2) || f.scrolledRows != 2 * qint64(rows)) {
                    std::fprintf(stderr,
                                 "bench_transfer_history: the %s shows %s / %s first, %s / %s in the middle, %s / %s "
                                 "last, %lld rows\n",
                                 project ? "project" : "floor", qPrintable(f.newestUpload),
                                 qPrintable(f.newestDownload), qPrintable(f.middleUpload), qPrintable(f.middleDownload),
                                 qPrintable(f.oldestUpload), qPrintable(f.oldestDownload),
                                 static_cast<long long>(f.scrolledRows));
                    return 1;
                }
                const char *who = project ? "project" : "sqlite";
                std::printf("sample transfer-list-%d %s %.6f heap_mb=%.2f\n", rows, who, f.screenSeconds,
                            f.screenHeapMb);
                std::printf("sample transfer-list-upload-%d %s %.6f\n", rows, who, f.uploadScreenSeconds);
                std::printf("sample transfer-list-download-%d %s %.6f\n", rows, who, f.downloadScreenSeconds);
                std::printf("sample transfer-history-end-%d %s %.6f stall_ms=%.2f\n", rows, who, f.endSeconds,
                            f.endStallSeconds * 1e3);
                std::printf("sample transfer-history-middle-%d %s %.6f stall_ms=%.2f\n", rows, who, f.middleSeconds,
                            f.middleStallSeconds * 1e3);
                std::printf("sample transfer-history-scroll-%d %s %.6f\n", rows, who, f.scrollSeconds);
                std::fflush(stdout);
                const int at = project ? 0 : 1;
                screen[at].push_back(f.screenSeconds);
                end[at].push_back(f.endSeconds);
                middle[at].push_back(f.middleSeconds);
                scroll[at].push_back(f.scrollSeconds);
            }
        }
        growth.push_back({rows,
                          {median(screen[0]), median(screen[1])},
                          {median(end[0]), median(end[1])},
                          {median(middle[0]), median(middle[1])},
                          {median(scroll[0]), median(scroll[1])}});
        repo.dropSignIn(&login);
        platform::AppPaths::setRoot({});
    }
    // Constant per window: the first screen and the end stay flat; the middle (a walk over half
    // the keys) and a whole scroll grow with N.
    std::printf("growth (medians, ms; project / floor; x: against the size before)\n");
    std::printf("%10s %24s %24s %28s %28s\n", "rows", "first screen", "end", "middle", "whole scroll");
    for (size_t i = 0; i < growth.size(); ++i) {
        const Growth &g = growth[i];
        const auto cell = [&](const double *now, const double *before) {
            char text[64];
            if (before)
                std::snprintf(text, sizeof text, "%.2f / %.2f (x%.1f)", now[0] * 1e3, now[1] * 1e3,
                              before[0] > 0 ? now[0] / before[0] : 0.0);
            else
                std::snprintf(text, sizeof text, "%.2f / %.2f", now[0] * 1e3, now[1] * 1e3);
            return std::string(text);
        };
        const Growth *p = i ? &growth[i - 1] : nullptr;
        std::printf("%10d %24s %24s %28s %28s\n", g.rows, cell(g.screen, p ? p->screen : nullptr).c_str(),
                    cell(g.end, p ? p->end : nullptr).c_str(), cell(g.middle, p ? p->middle : nullptr).c_str(),
                    cell(g.scroll, p ? p->scroll : nullptr).c_str());
    }
    std::fflush(stdout);
    return 0;
}
