#pragma once

#include <QByteArray>
#include <QString>

namespace testsupport {

// The bytes of a file the demo seeds, of the kind its name says, made on this machine so that it
// opens as that kind: a drawn photo (.jpg), a PDF of a few pages (.pdf), a short video with sound
// (.mp4: VP9 and Opus, which this machine's players decode), a short tune (.mp3), UTF-8 text
// (anything else). The video and the tune come from GStreamer's command-line tool; empty when it
// is missing or fails, so no file of the wrong kind is seeded. Each kind is made once per process.
QByteArray demoSeedContent(const QString &name);

}  // namespace testsupport
