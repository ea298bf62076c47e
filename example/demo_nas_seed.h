#pragma once

#include <QString>

// Fills the demo's stand-in NAS folder once, at its first start, with content made on this
// machine: folders, drawn photos (some large), a short test-pattern video when GStreamer's tools
// are installed, a PDF, text and audio files, a folder of 1,000 small files, and names in Chinese
// and with spaces. Later starts find the marker beside the folder and leave it as the user left it.
class DemoNasSeed
{
public:
    // Returns false when the folder could not be written.
    static bool seedOnce(const QString &root);
    // Fills "/智能相册" once (its own marker) with drawn photos and a few category folders that
    // hold photos, so the smart album shows categories and thumbnails.
    static bool seedSmartAlbum(const QString &root);
    // Puts a few drawn photos into the phone's album folder when it holds none, so turning the
    // album backup on has something to show.
    static bool seedPhotoLibrary(const QString &folder);
    // Puts an old black-and-white photo into "老照片" when it is missing, for photo colouring,
    // and spreads a few photos over earlier days, so the picture timeline has days to show.
    static bool seedOldPhotos(const QString &root);
};
