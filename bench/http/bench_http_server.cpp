// The loopback peer of the HTTP benchmark: serves files of a folder, stores uploaded file parts
// in another, and answers a small JSON text; curl and the project's client talk to the same one.
// It also answers the transfer server's ranged read (/nasforward/file/shard/put with filenamepath,
// offset and length; the token is not checked) from the served folder, for bench/download.
//
//   bench_http_server <folder to serve> <folder for uploads> [<certificate> <key>]
//
// Prints "port N" and runs until killed; with a certificate and its key (PEM files) it speaks https.

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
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
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: %s SERVE_DIR UPLOAD_DIR [CERT KEY]\n", argv[0]);
        return 2;
    }
    const std::string serveDir = argv[1];
    const std::string uploadDir = argv[2];

    std::unique_ptr<httplib::Server> served;
    if (argc == 5)
        served = std::make_unique<httplib::SSLServer>(argv[3], argv[4]);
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

    // Stores each file part under its file name; answers {"code":200} once all is written.
    server.Post("/upload", [&](const httplib::Request &, httplib::Response &res, const httplib::ContentReader &reader) {
        std::unique_ptr<std::ofstream> out;
        bool ok = true;
        reader(
            [&](const httplib::MultipartFormData &part) {
                out.reset();
                if (!part.filename.empty()) {
                    if (!plainName(part.filename))
                        return ok = false;
                    out = std::make_unique<std::ofstream>(uploadDir + '/' + part.filename, std::ios::binary);
                }
                return true;
            },
            [&](const char *data, size_t n) {
                if (out && !out->write(data, std::streamsize(n)))
                    ok = false;
                return ok;
            });
        if (out)
            out->flush();
        res.status = ok && (!out || out->good()) ? 200 : 500;
        res.set_content(ok ? R"({"code":200,"msg":"success"})" : R"({"code":500})", "application/json");
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0)
        return 1;
    std::printf("port %d\n", port);
    std::fflush(stdout);
    server.listen_after_bind();
    return 0;
}
