#pragma once

#include "http/http_pipeline.h"

#include <memory>

/**
 * Makes the client configurations. The default one (dio()) is made once and shared by every
 * client built on it, so its token stage is shared too: header, logger (both bodies), response
 * decoding, token, error. obtainDio() makes a new one on the shared base options whose logger
 * prints the request body only when asked and never the answer body. params() makes a new one
 * without response decoding: header, logger, token, error. The chains serve every user in turn
 * (and the sign-in before any session): each request is tied to the login state it was made for,
 * whose token it carries (none when made for none), and only that state is renewed when its token
 * has expired.
 */
class DioProvider
{
public:
    static DioProvider &instance();

    // Connect and send time-outs 20,000 ms, JSON content type, no receive time-out.
    BaseOptions baseOptions;

    std::shared_ptr<HttpPipeline> dio() const { return m_dio; }
    std::shared_ptr<HttpPipeline> obtainDio(bool printRequestBody = false) const;
    static std::shared_ptr<HttpPipeline> params();

private:
    DioProvider();
    std::shared_ptr<HttpPipeline> m_dio;
};
