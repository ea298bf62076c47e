#pragma once

#include "QZVideoTransformer/qzvt_data_source.h"

#include <memory>

class QZVTWorkers;

/**
 * Bytes of a range straight from the source, stored nowhere: for when the cache cannot take them
 * (a full disk with nothing left to evict, a read-only cache folder). The download runs on a
 * worker thread and hands its bytes over through a small buffer; while the reader is behind, the
 * download waits, so memory stays bounded whatever the player does.
 */
class QZVTDirectDataSource : public QZVTDataSource
{
public:
    QZVTDirectDataSource(const QString &url, QZVTDataRange range, QZVTWorkers &workers);
    ~QZVTDirectDataSource() override;

    // Waits until the source answered; false with the error when it did not.
    bool prepare(QZVTError *error);
    qint64 read(char *buffer, qint64 max, QZVTError *error) override;
    void close() override;

private:
    struct Pipe;
    std::shared_ptr<Pipe> m_pipe;
};
