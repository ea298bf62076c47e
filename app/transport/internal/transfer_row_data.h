#pragma once

#include <QMetaType>
#include <QString>

// What one entry of a transfer list shows; the delegate paints it and nothing else.
struct TransferRowData
{
    enum class Kind { header, row, footer };
    // The look of a row: in progress, failed or finished.
    enum class Look { inProgress, failed, finished };
    // What sits at a row's right edge outside selection mode.
    enum class Trailing { none, startButton, stopButton, waitingText, verifyingText, share };

    Kind kind = Kind::row;
    int section = 0;
    // header
    QString title;
    QString buttonTitle;  // empty: no button
    // footer
    bool footerVisible = true;
    // row
    Look look = Look::inProgress;
    QString name;
    QString icon;  // the type icon asset
    double progress = 0;
    QString progressText;
    QString speedText;
    bool showSpeed = false;
    QString failText;
    QString leftText;   // finish or creation time
    QString rightText;  // size
    Trailing trailing = Trailing::none;
    QString startIcon = QStringLiteral("assets/images/download/download_start.png");
    bool selected = false;
    bool selectMode = false;
};
Q_DECLARE_METATYPE(TransferRowData)
