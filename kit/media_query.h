#pragma once

#include <QWidget>

namespace kit {

struct MediaQueryData
{
    double textScaleFactor = 1.0;
    // The screen's top inset kept by the system (the status bar), in logical pixels.
    double topInset = 0.0;
};

// Hands media data (the text scale) down to every widget below it.
class MediaQuery : public QWidget
{
    Q_OBJECT
public:
    MediaQuery(MediaQueryData data, QWidget *child, QWidget *parent = nullptr);
    const MediaQueryData &data() const { return m_data; }
    // The data of the nearest media query at or above widget; the defaults when there is none.
    static MediaQueryData of(const QWidget *widget);

private:
    MediaQueryData m_data;
};

}  // namespace kit
