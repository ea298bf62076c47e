#pragma once

#include <QMetaType>
#include <QString>

// What the search page's body shows. The numbers are the states' fixed indices.
enum class FindState {
    init = 0,     // nothing searched yet
    empty = 1,    // the search found nothing
    loading = 2,  // a request is running
    success = 3,  // hits are listed
    error = 4,    // the NAS answered with an error
    timeout = 5,  // the request timed out or the network is down
    cancel = 6,   // the request was cancelled
};

// "FindState." followed by the value's name.
QString findStateText(FindState state);

Q_DECLARE_METATYPE(FindState)
