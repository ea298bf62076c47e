#pragma once

/**
 * What a download or file-operation result code means to the user. The codes are the ones the
 * transfer and file operations report (1 time-out, 2 offline, 3 missing, 9-13 download checks);
 * `silent` covers success and every code that shows nothing.
 */
enum class FileOpOutcome {
    silent,
    stalled,           // 1
    offline,           // 2
    notFound,          // 3
    badParameters,     // 9
    permissionFailed,  // 10
    md5Unavailable,    // 11
    checksumMismatch,  // 12
    databaseFault,     // 13
};

FileOpOutcome fileOpOutcomeOf(int code);
