#pragma once

#include "tests/support/fake_operator.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

namespace testsupport {

// One camera; an empty name is left out of the listing (the serial number stands in for it).
struct FakeReviewCamera
{
    QString deviceSn;
    QString mac;
    QString deviceName;
    QString createDate = QStringLiteral("2024-03-01 09:00:00");
};

// One day folder of a camera.
struct FakeReviewFolder
{
    QString deviceSn;
    QString packageName;  // "yyyyMMdd"
    qint64 size = 0;
    QString createDate;
};

// One recording of a day folder; the size travels as decimal text.
struct FakeReviewFile
{
    QString deviceSn;
    QString packageName;
    QString id;
    QString name;
    QString iconUrl;
    QString size;
    QString createDate;
};

// One copy task; unfinished ones move on at each task listing (see FakeCameraReviewService).
struct FakeReviewTask
{
    qint64 id = 0;
    QString state = QStringLiteral("INIT");  // INIT, PROCESSING, SUCCESS or FAIL
    QString fileName;
    qint64 fileSize = 0;
    QString fileIcon;
    QString fileDate;
    QString nasPath = QStringLiteral("/Halvo/");
    qint64 createTime = 0;
    qint64 updateTime = 0;
    // Listings still to come before the task finishes; it runs (PROCESSING) in between.
    int listingsToFinish = 2;
    bool fails = false;
};

/**
 * The camera-recordings relay of the control server on a FakeOperator, a strict peer:
 * "/nas/review/getDeviceList" (no body, or {}), "/nas/review/getCloudFolderList" {"deviceCode"},
 * "/nas/review/getFileList" {"path", "deviceCode", "orderBy": 1, "pageNo" >= 1, "pageSize": 20},
 * "/nas/review/addTaskByUser" {"deviceCode", "deviceName", "jobList": 1 to 20 jobs of exactly
 * "fileDate", "fileId", "fileName", "fileIcon", "fileSize"} and "/nas/review/getTaskDetailList"
 * {"pageNum" >= 1, "pageSize" >= 1}. Every request must come from the signed-in user (1010
 * otherwise) with exactly the members and types of its body (400 otherwise); an unknown camera or
 * folder, or a job naming a recording the folder does not hold, is answered 404. With no space set,
 * a valid job is answered 939 and copies nothing.
 *
 * Each task listing moves every unfinished task one step: it runs, and after its listings to
 * finish it succeeds (or fails); a copy that succeeds is written below the NAS folder, when one is
 * set. Delays per path come from setDelay (or the operator's own scripts and gates). Thread-safe.
 */
class FakeCameraReviewService
{
public:
    static constexpr int kNoSpaceCode = 939;

    explicit FakeCameraReviewService(FakeOperator &op);
    ~FakeCameraReviewService();

    void addCamera(const FakeReviewCamera &camera);
    void addFolder(const FakeReviewFolder &folder);
    void addFile(const FakeReviewFile &file);
    qint64 addTask(FakeReviewTask task);
    QList<FakeReviewTask> tasks() const;
    // The accepted jobs: the recording names of each, in order.
    QList<QStringList> jobs() const;
    void setNoSpace(bool on);
    // Listings each new task takes to finish.
    void setListingsToFinish(int count);
    // The local folder standing for the NAS root: finished copies land there.
    void setNasRoot(const QString &folder);
    // Answers to the path wait this long first.
    void setDelay(const QString &path, int ms);
    // The folder a copy goes to on the NAS.
    void setTargetFolder(const QString &nasFolder);

    // Two cameras with a few days of recordings (".ps" index files among them) and finished and
    // running copies, for the demo.
    void seedDemo();

private:
    FakeResponse devices(const RecordedRequest &r);
    FakeResponse folders(const RecordedRequest &r);
    FakeResponse files(const RecordedRequest &r);
    FakeResponse addTaskByUser(const RecordedRequest &r);
    FakeResponse taskList(const RecordedRequest &r);
    FakeResponse delayed(const QString &path, FakeResponse answer) const;
    bool fromUser(const RecordedRequest &r) const;
    // Call with the mutex held.
    bool hasCamera(const QString &sn) const;
    void writeCopy(const FakeReviewTask &task) const;

    FakeOperator &m_op;
    mutable QMutex m_mutex;  // guards everything below
    QList<FakeReviewCamera> m_cameras;
    QList<FakeReviewFolder> m_folders;
    QList<FakeReviewFile> m_files;
    QList<FakeReviewTask> m_tasks;
    QList<QStringList> m_jobs;
    QHash<QString, int> m_delays;
    bool m_noSpace = false;
    int m_listingsToFinish = 2;
    QString m_nasRoot;
    QString m_targetFolder = QStringLiteral("/Halvo/");
    qint64 m_nextId = 1;
    // The fake's own clock for task times: starts at a fixed day, one minute per event.
    qint64 m_clock = 1714528800000;
    // Its handlers on the operator's servers; closed first thing in the destructor, so none runs
    // while this object's state goes.
    HandlerLifeline m_lifeline;
};

}  // namespace testsupport
