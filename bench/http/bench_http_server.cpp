// The loopback peer of the HTTP benchmark: serves files of a folder and answers a small JSON
// text; curl and the project's client talk to the same one (uploads go to bench_upload_receiver).
// It also answers the transfer server's ranged read (/nasforward/file/shard/put with filenamepath,
// offset and length; the token is not checked) from the served folder, for bench/download.
//
//   bench_http_server <folder to serve> [<certificate> <key>]
//
// Prints "port N" and runs until killed; with a certificate and its key (PEM files) it speaks https.

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr size_t kChunk = 256 * 1024;

bool plainName(const std::string &name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s SERVE_DIR [CERT KEY]\n", argv[0]);
        return 2;
    }
    const std::string serveDir = argv[1];

    std::unique_ptr<httplib::Server> served;
    if (argc == 4)
        served = std::make_unique<httplib::SSLServer>(argv[2], argv[3]);
    else
        served = std::make_unique<httplib::Server>();
    if (!served->is_valid())
        return 1;
    httplib::Server &server = *served;
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_keep_alive_max_count(1000000);
    server.set_keep_alive_timeout(60);
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(size_t(1) << 40);

    server.Get("/small", [](const httplib::Request &, httplib::Response &res) {
        res.set_content(R"({"code":200,"msg":"success","data":{"errorCode":"0","errorMsg":"success","data":[]}})",
                        "application/json; charset=utf-8");
    });

    // Answers [offset, offset + length) of a served file, streamed from disk.
    const auto serveRange = [](httplib::Response &res, const std::string &path, size_t offset, size_t length) {
        auto fd = std::make_shared<int>(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat st
        {
        };
        if (*fd < 0 || ::fstat(*fd, &st) < 0) {
            if (*fd >= 0)
                ::close(*fd);
            res.status = 404;
            return;
        }
        if (offset > size_t(st.st_size))
            offset = size_t(st.st_size);
        length = std::min(length, size_t(st.st_size) - offset);
        res.set_content_provider(
            length, "application/octet-stream",
            [fd, offset](size_t at, size_t left, httplib::DataSink &sink) {
                static thread_local std::string buffer(kChunk, '\0');
                const ssize_t got = ::pread(*fd, buffer.data(), std::min(left, kChunk), off_t(offset + at));
                if (got <= 0)
                    return false;
                return sink.write(buffer.data(), size_t(got));
            },
            [fd](bool) { ::close(*fd); });
    };

    server.Get(R"(/file/([^/]+))", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.matches[1];
        if (!plainName(name)) {
            res.status = 400;
            return;
        }
        serveRange(res, serveDir + '/' + name, 0, size_t(-1));
    });

    server.Get("/nasforward/file/shard/put", [&](const httplib::Request &req, httplib::Response &res) {
        const std::string path = req.get_param_value("filenamepath");
        const std::string name = path.substr(path.rfind('/') + 1);
        if (!plainName(name)) {
            res.status = 400;
            return;
        }
        serveRange(res, serveDir + '/' + name, std::stoull("0" + req.get_param_value("offset")),
                   std::stoull("0" + req.get_param_value("length")));
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("port %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
