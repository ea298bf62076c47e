#pragma once

#include <QList>

// One item's outcome in a batch: 0 done, 1 time-out, 2 no network, anything else a failure.
struct FileOpResult
{
    int code = 0;

    bool timeout() const { return code == 1; }
    bool offline() const { return code == 2; }
};

// The outcomes of a batch, in the order of its items. An empty batch counts as done.
class BatchOpResult
{
public:
    explicit BatchOpResult(QList<FileOpResult> results = {}) : m_results(std::move(results)) {}

    const QList<FileOpResult> &results() const { return m_results; }
    bool success() const { return all(0); }
    bool partSuccess() const
    {
        for (const FileOpResult &r : m_results) {
            if (r.code == 0)
                return true;
        }
        return false;
    }
    bool timeout() const { return all(1); }
    bool offline() const { return all(2); }

private:
    bool all(int code) const
    {
        for (const FileOpResult &r : m_results) {
            if (r.code != code)
                return false;
        }
        return true;
    }

    QList<FileOpResult> m_results;
};
