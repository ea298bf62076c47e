/*
 * Turns a result code into the outcome shown to the user. Codes without a case, such as 0 or 4,
 * fall to silent, so a new code shows nothing until it is listed here.
 */
#include "vmodel/file_op_outcome.h"

FileOpOutcome fileOpOutcomeOf(int code)
{
    switch (code) {
        case 1:
            return FileOpOutcome::stalled;
        case 2:
            return FileOpOutcome::offline;
        case 3:
            return FileOpOutcome::notFound;
        case 9:
            return FileOpOutcome::badParameters;
        case 10:
            return FileOpOutcome::permissionFailed;
        case 11:
            return FileOpOutcome::md5Unavailable;
        case 12:
            return FileOpOutcome::checksumMismatch;
        case 13:
            return FileOpOutcome::databaseFault;
        default:
            return FileOpOutcome::silent;
    }
}
