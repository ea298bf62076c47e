/*
 * Builds a GStreamer playbin pipeline that hands RGBA pictures to an appsink, brings it to PAUSED
 * so that the first frame is decoded and held without playing, and copies that frame into a
 * QImage. The result of the state change is awaited on the pipeline's bus, for at most the given
 * timeout. A failed step returns nothing, and the smart pointers release what was acquired up to
 * then.
 */
#include "QZVideoTransformer/qzvt_video_cover.h"

#include "QZVideoTransformer/qzvt_error_utils.h"
#include "QZVideoTransformer/qzvt_url_utils.h"

#include <redact/log_text.h>

#include <QUrl>

#include <memory>
#include <mutex>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

namespace {

struct GstDeleter
{
    void operator()(GstElement *e) const
    {
        // GStreamer requires an element to be in the NULL state before its last reference goes;
        // this also stops the pipeline's streaming threads.
        gst_element_set_state(e, GST_STATE_NULL);
        gst_object_unref(e);
    }
    void operator()(GstBus *b) const { gst_object_unref(b); }
    void operator()(GstSample *s) const { gst_sample_unref(s); }
    void operator()(GstMessage *m) const { gst_message_unref(m); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstDeleter>;

QString uriOf(const QString &address)
{
    if (address.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(address).toString(QUrl::FullyEncoded);
    return address;
}

}  // namespace

std::optional<QImage> QZVTVideoCover::firstFrame(const QString &address, int timeoutMs)
{
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });

    GstPtr<GstElement> pipeline(gst_element_factory_make("playbin", nullptr));
    GstElement *sink = gst_element_factory_make("appsink", nullptr);
    GstElement *audio = gst_element_factory_make("fakesink", nullptr);
    // Until playbin takes them as properties below, the two sinks belong to this function, so this
    // path releases them by hand.
    if (!pipeline || !sink || !audio) {
        qCWarning(lcVistrel) << "cover: GStreamer elements missing";
        if (sink)
            gst_object_unref(sink);
        if (audio)
            gst_object_unref(audio);
        return std::nullopt;
    }
    // Must stay in step with QImage::Format_RGBA8888 below, which reads the same byte order.
    GstCaps *caps = gst_caps_from_string("video/x-raw,format=RGBA");
    g_object_set(sink, "caps", caps, "sync", FALSE, nullptr);
    gst_caps_unref(caps);
    const QByteArray uri = uriOf(address).toUtf8();
    g_object_set(pipeline.get(), "uri", uri.constData(), "video-sink", sink, "audio-sink", audio, nullptr);

    if (gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return std::nullopt;
    GstPtr<GstBus> bus(gst_element_get_bus(pipeline.get()));
    // PAUSED is normally reached later, on other threads. ASYNC_DONE reports that the sinks hold
    // their first data; an error, the end of the stream or a null message after the timeout means
    // there is no frame.
    GstPtr<GstMessage> message(
        gst_bus_timed_pop_filtered(bus.get(), GstClockTime(timeoutMs) * GST_MSECOND,
                                   GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR | GST_MESSAGE_EOS)));
    if (!message || GST_MESSAGE_TYPE(message.get()) != GST_MESSAGE_ASYNC_DONE) {
        qCInfo(lcVistrel).noquote() << "cover: no frame from" << LogText::escaped(QZVTURLUtils::redactedUrl(address));
        return std::nullopt;
    }
    GstPtr<GstSample> sample(gst_app_sink_pull_preroll(GST_APP_SINK(sink)));
    if (!sample)
        return std::nullopt;
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())))
        return std::nullopt;
    GstBuffer *buffer = gst_sample_get_buffer(sample.get());
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
        return std::nullopt;
    // This image only borrows the mapped memory, so copy() must come before the unmap. Rows may be
    // padded, hence the stride from the video info instead of width times 4.
    const QImage frame(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                       GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGBA8888);
    QImage copy = frame.copy();
    gst_buffer_unmap(buffer, &map);
    if (copy.isNull())
        return std::nullopt;
    return copy;
}
