/*
 * Sums the bytes sent of one row and derives a speed from how that sum grows. The constructor
 * counts the pieces already stored; later reports enter through updatePieceSize, which corrects
 * the sum and offers it for sampling. The last speed and the clock are shared by all rows.
 */
#include "upload/internal/upload_task_size.h"

#include "upload/upload_piece_entity.h"

#include <QDateTime>

namespace {
double s_lastSpeed = 0;
std::function<qint64()> s_clock;

qint64 nowMs()
{
    return s_clock ? s_clock() : QDateTime::currentMSecsSinceEpoch();
}
}  // namespace

UploadTaskSize::UploadTaskSize(const QString &pieces)
{
    // Only pieces with bytes are kept: a row not started holds no table at all.
    for (int i = 0; i < pieces.size(); ++i) {
        if (pieces.at(i) != QLatin1Char('1'))
            continue;
        m_pieceBytes.insert(i, UploadPieceEntity::kPieceSize);
        m_total += UploadPieceEntity::kPieceSize;
    }
}

void UploadTaskSize::updatePieceSize(int index, qint64 bytes)
{
    auto it = m_pieceBytes.find(index);
    // bytes replaces the piece's earlier figure: reports of 100 and then 300 add up to 300, not
    // 400.
    if (it != m_pieceBytes.end())
        m_total -= it.value();
    m_pieceBytes.insert(index, bytes);
    m_total += bytes;
    updateSpeedIfNeeded(m_total);
}

void UploadTaskSize::updateSpeedIfNeeded(qint64 total)
{
    const qint64 now = nowMs();
    // While the sampled sum is zero, each call restarts the sample.
    if (m_sampleTimeMs == 0 || m_sampleTotal == 0) {
        m_sampleTimeMs = now;
        m_sampleTotal = total;
        m_speed = s_lastSpeed;
        return;
    }
    const qint64 elapsed = now - m_sampleTimeMs;
    if (elapsed <= kSampleIntervalMs)
        return;
    // 1,000,000 more bytes after 800 ms give 1,250,000 bytes per second; a shrunken sum gives 0.
    m_speed = qMax(0.0, double(total - m_sampleTotal) / (double(elapsed) / 1000.0));
    s_lastSpeed = m_speed;
    m_sampleTimeMs = now;
    m_sampleTotal = total;
}

double UploadTaskSize::lastSpeed()
{
    return s_lastSpeed;
}

void UploadTaskSize::setLastSpeed(double speed)
{
    s_lastSpeed = speed;
}

void UploadTaskSize::setClock(std::function<qint64()> nowMs)
{
    s_clock = std::move(nowMs);
}
