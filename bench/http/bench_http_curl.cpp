// libcurl's side of the HTTP benchmark's memory lines: one GET whose body libcurl hands to a write
// callback that appends it to a buffer of its own, grown with realloc as the bytes come (libcurl's own
// example of keeping an answer in memory). Timed from the call to its return, as the project's client
// times its request; prints "seconds S", "transfer_cpu_s C" (processor time over the transfer alone),
// "bytes N" and "crc32 X" (of the body, after the timing).
//
//   bench_http_curl memory URL [--cacert FILE]
//
// With "--cacert FILE", https peers are checked against the authorities in FILE only.

#include <curl/curl.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <time.h>

namespace {
struct Buffer
{
    char *data = nullptr;
    size_t size = 0;
};

size_t keep(char *bytes, size_t size, size_t count, void *user)
{
    auto *buffer = static_cast<Buffer *>(user);
    const size_t n = size * count;
    char *grown = static_cast<char *>(std::realloc(buffer->data, buffer->size + n));
    if (!grown)
        return 0;
    buffer->data = grown;
    std::memcpy(buffer->data + buffer->size, bytes, n);
    buffer->size += n;
    return n;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
}  // namespace

int main(int argc, char **argv)
{
    if ((argc != 3 && argc != 5) || std::strcmp(argv[1], "memory") != 0 ||
        (argc == 5 && std::strcmp(argv[3], "--cacert") != 0)) {
        std::fprintf(stderr, "usage: %s memory URL [--cacert FILE]\n", argv[0]);
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    CURL *curl = curl_easy_init();
    Buffer buffer;
    curl_easy_setopt(curl, CURLOPT_URL, argv[2]);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &buffer);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (argc == 5)
        curl_easy_setopt(curl, CURLOPT_CAINFO, argv[4]);
    const double cpuFrom = cpuSeconds();
    const double from = now();
    const CURLcode rc = curl_easy_perform(curl);
    const double seconds = now() - from;
    const double cpu = cpuSeconds() - cpuFrom;
    if (rc != CURLE_OK) {
        std::fprintf(stderr, "failed: %s\n", curl_easy_strerror(rc));
        return 1;
    }
    std::printf("crc32 %lu\nbytes %zu\nseconds %.6f\ntransfer_cpu_s %.3f\n",
                crc32(0, reinterpret_cast<const Bytef *>(buffer.data), uInt(buffer.size)), buffer.size, seconds, cpu);
    std::free(buffer.data);
    curl_easy_cleanup(curl);
    curl_global_cleanup();
    return 0;
}
