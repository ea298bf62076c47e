/*
 * Takes the device name and OS details from QSysInfo, and keeps the text scale and top inset in
 * process-wide variables. The setters store the value as given and emit nothing, so a reader sees
 * a change at its next call.
 */
#include "platform/device_info.h"

#include <QSysInfo>

namespace platform {

namespace {
double s_textScale = 1.0;
double s_topInset = 0.0;
}  // namespace

QString DeviceInfo::model()
{
    // A desktop's host name takes the place of a phone's model name.
    return QSysInfo::machineHostName();
}

QString DeviceInfo::systemName()
{
    return QSysInfo::productType();
}

QString DeviceInfo::systemVersion()
{
    return QSysInfo::productVersion();
}

int DeviceInfo::androidSdkInt()
{
    return 0;
}

double DeviceInfo::textScaleFactor()
{
    return s_textScale;
}

void DeviceInfo::setTextScaleFactor(double factor)
{
    s_textScale = factor;
}

double DeviceInfo::topInset()
{
    return s_topInset;
}

void DeviceInfo::setTopInset(double inset)
{
    s_topInset = inset;
}

}  // namespace platform
