#pragma once

#include <QObject>

class QLabel;

/**
 * Makes a one-line label end in "…" (or elide where the mode says) when its text is wider than
 * the label, instead of being cut mid-glyph; the label's minimum width no longer follows its text,
 * so a long text never widens the layout or the window. The label keeps its full text.
 */
class LabelElider : public QObject
{
    Q_OBJECT
public:
    static void install(QLabel *label, Qt::TextElideMode mode = Qt::ElideRight);
    // The text the label draws now: elided or whole (the label's own text when no elider is set).
    static QString shownText(const QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LabelElider(Qt::TextElideMode mode, QLabel *label);
    QString elided(const QLabel *label) const;

    Qt::TextElideMode m_mode;
};
