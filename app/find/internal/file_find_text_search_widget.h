#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class TapArea;

/**
 * The editable search box of the search page's title bar: a thin-bordered rounded field with a
 * magnifier, the hint "输入关键字搜索", a clear button while it holds text, and a trailing widget
 * of the caller's. The text lives in the box: the caller learns it through onChanged (after every
 * change of text or cursor) and never pushes a new one in after construction. Submitting from the
 * keyboard calls onSearch, also with an empty box, and keeps the focus in the box.
 * Object names: "findSearchBox" (the box), "findSearchInput" (the field), "findSearchClear".
 */
class FileFindTextSearchWidget : public QWidget
{
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QString &)>;
    using SuffixBuilder = std::function<QWidget *(QWidget *parent)>;

    FileFindTextSearchWidget(OnChanged onChanged, std::function<void()> onSearch, const QString &initText,
                             bool showClose, bool autoFocus, SuffixBuilder suffixBuilder, QWidget *parent = nullptr);

    QString text() const;
    bool isEmpty() const { return text().isEmpty(); }
    QLineEdit *input() const { return m_input; }

    // Test seam: the delay before the cleared box takes the focus again (200 ms).
    void setRefocusDelayMs(int ms) { m_refocusDelayMs = ms; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateClear();

    OnChanged m_onChanged;
    std::function<void()> m_onSearch;
    bool m_showClose;
    bool m_autoFocus;
    bool m_focusedOnce = false;
    int m_refocusDelayMs = 200;
    QLineEdit *m_input;
    TapArea *m_clear;
};
