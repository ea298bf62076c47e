#pragma once

#include <QPointer>
#include <QWidget>

class FileMovementNotifier;
class HeaderProgressIndicator;

/**
 * The thin header of the running background move: a bar filled to the share of entries done in
 * the status colour, with "移动中(n/m)..." or the outcome with its icon. It follows the notifier
 * on every change, takes the notifier's animated height while the header collapses, and hides
 * itself while no move runs (status 0).
 * Object names: "fileMovementHeader", "fileMovementText".
 */
class FileMovementHeader : public QWidget
{
    Q_OBJECT
public:
    explicit FileMovementHeader(FileMovementNotifier *notifier, QWidget *parent = nullptr);

    HeaderProgressIndicator *indicator() const { return m_indicator; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void follow();
    void placeIndicator();

    QPointer<FileMovementNotifier> m_notifier;
    HeaderProgressIndicator *m_indicator = nullptr;
    // What the indicator was built for (status, current, total, successes): rebuilt when it changes.
    QList<int> m_shown;
};
