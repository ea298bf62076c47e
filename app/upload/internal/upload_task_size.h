#pragma once

#include <QHash>
#include <QString>

#include <functional>

/**
 * Bytes sent of one upload row and its speed. A stored piece counts as a whole 2 MiB piece, the
 * last one too; the speed is sampled at most every 500 ms and starts from the last speed measured
 * by any row.
 */
class UploadTaskSize
{
public:
    static constexpr qint64 kSampleIntervalMs = 500;

    explicit UploadTaskSize(const QString &pieces = {});

    void updatePieceSize(int index, qint64 bytes);
    void updateSpeedIfNeeded(qint64 total);
    qint64 total() const { return m_total; }
    double speed() const { return m_speed; }

    // The last speed measured by any row, in bytes per second (the upload manager's figure).
    static double lastSpeed();
    static void setLastSpeed(double speed);
    // Milliseconds since the epoch; tests replace it.
    static void setClock(std::function<qint64()> nowMs);

private:
    // Bytes sent by piece index; a piece not listed has none.
    QHash<int, qint64> m_pieceBytes;
    qint64 m_total = 0;
    qint64 m_sampleTimeMs = 0;
    qint64 m_sampleTotal = 0;
    double m_speed = 0;
};
