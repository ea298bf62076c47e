#pragma once

#include <QWidget>

#include <functional>

// What a LoadStateView shows.
enum class LoadState { idle, loading, success, error, empty, disconnected };

/**
 * A page body showing one of six load states: nothing, the loading indicator, the page's content,
 * an empty view, or a failure or network view with a retry button. setState() takes effect after
 * the view's next frame, in order, the last one staying; assigning the shown state again does
 * nothing. Object names: "loadStateView", "loadStateRetry" (either retry button).
 */
class LoadStateView : public QWidget
{
    Q_OBJECT
public:
    LoadStateView(std::function<QWidget *(QWidget *context)> builder, std::function<void()> onRetry,
                  QWidget *parent = nullptr);

    void setState(LoadState state);
    LoadState loadState() const { return m_loadState; }
    // The view of the current state (null for idle).
    QWidget *current() const { return m_current; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLoadState(LoadState state);
    void applyAfterFrame();
    QWidget *build(LoadState state);
    QWidget *buildImageView(const QString &asset, const QString &text, bool retry);

    std::function<QWidget *(QWidget *)> m_builder;
    std::function<void()> m_onRetry;
    LoadState m_loadState = LoadState::idle;
    QList<LoadState> m_pending;
    QWidget *m_current = nullptr;
    bool m_applyQueued = false;
};
